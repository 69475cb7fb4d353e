#pragma once

#include <chrono>

// A listening socket whose accept fails for lack of descriptors or memory stops accepting for
// this long before it tries again, so that the connections waiting do not keep it spinning.
inline constexpr std::chrono::milliseconds AcceptPauseInterval{100};
