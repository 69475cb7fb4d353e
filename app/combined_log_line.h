#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace dualserv {

// One answered request as the access log records it.
struct TAccessRecord {
    std::string_view ClientAddress;
    std::chrono::system_clock::time_point Time;
    std::string_view RequestLine;
    int Status = 0;
    std::uint64_t BodyBytes = 0;
    std::string_view Referer;
    std::string_view UserAgent;
};

// The record in the combined log format, without the line end:
// 127.0.0.1 - - [16/Dec/2026:17:23:26 +0000] "GET / HTTP/1.1" 200 512 "-" "curl/7.88.1"
// Quotes, backslashes and control characters from the client are escaped as \xHH, so that no
// client can forge or break a line.
std::string CombinedLogLine(const TAccessRecord& record);

} // namespace dualserv
