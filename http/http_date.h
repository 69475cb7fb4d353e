#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace dualserv::http {

// A point in time; shown in local time by the texts below. Absent (none) where the wire has no
// date or an unreadable one.
using THTTPDateTime = std::chrono::system_clock::time_point;

// The machine's local offset from UTC in force now, applied to any time.
std::chrono::seconds CurrentUtcOffset();
// "Tue, 5 Jan 2027 10:04:09 +0100": local time with the current offset.
std::string DateTimeToHTTPText(THTTPDateTime time);
// "Tue, 05 Jan 2027 09:04:09 GMT": the form of the Date and Last-Modified fields.
std::string DateTimeToGMTText(THTTPDateTime time);
// "Tue, 5-Jan-2027 09:04:09 GMT": the form of a cookie's expiry.
std::string DateTimeToCookieText(THTTPDateTime time);
// Reads the date forms that clients send (RFC 1123, RFC 850, asctime); none when unreadable.
std::optional<THTTPDateTime> HTTPTextToDateTime(std::string_view text);

} // namespace dualserv::http
