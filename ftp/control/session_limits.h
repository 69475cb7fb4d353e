#pragma once

#include <cstdint>

// Default timeouts of a session, in seconds (TFtpServer properties; 0 switches one off).
// From the connection to a successful PASS.
inline constexpr std::int32_t DefaultLoginTimeout = 60;
// Without a command; paused while a transfer runs.
inline constexpr std::int32_t DefaultIdleTimeout = 300;
// Without a byte moving on a transfer's data connection once it is up.
inline constexpr std::int32_t DefaultDataTimeout = 300;
// From PASV or EPSV to the client's connection to the passive port.
inline constexpr std::int32_t DefaultPasvAcceptTimeout = 30;
