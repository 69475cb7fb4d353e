/*
 * Formats one request record as a log line by appending its fields in a fixed order. The request
 * line, referrer and user agent pass through AppendQuoted, which escapes them, and the time is
 * given in the machine's local zone with its UTC offset.
 */
#include "app/combined_log_line.h"

#include <cstdio>
#include <ctime>

namespace dualserv {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// SECURITY: the client chooses these texts; escaped, they cannot end the line or the field.
void AppendQuoted(std::string& line, std::string_view text) {
    if (text.empty()) {
        line += "\"-\"";
        return;
    }
    line += '"';
    for (const char c : text) {
        // Unsigned, or bytes from 0x80 up could be negative where char is signed and be escaped as
        // control characters; this way UTF-8 text passes unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '"' || c == '\\') {
            // Room for the backslash, x, two hex digits and the terminator: a newline becomes
            // \x0a.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    line += '"';
}

std::string LocalTimeField(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    // The sign is printed apart, so the division works on the magnitude: an offset of -12600
    // seconds is -210 minutes, then 210, and prints as -0330.
    const long minutes = parts.tm_gmtoff / 60;
    const long offset = minutes < 0 ? -minutes : minutes;
    char text[48];
    std::snprintf(text, sizeof text, "[%02d/%s/%04d:%02d:%02d:%02d %c%02ld%02ld]", parts.tm_mday,
                  kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                  parts.tm_sec, minutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

} // namespace

std::string CombinedLogLine(const TAccessRecord& record) {
    std::string line;
    line.reserve(160 + record.RequestLine.size() + record.UserAgent.size());
    line += record.ClientAddress;
    line += " - - ";
    line += LocalTimeField(record.Time);
    line += ' ';
    AppendQuoted(line, record.RequestLine);
    line += ' ';
    line += std::to_string(record.Status);
    line += ' ';
    line += record.BodyBytes == 0 ? std::string("-") : std::to_string(record.BodyBytes);
    line += ' ';
    AppendQuoted(line, record.Referer);
    line += ' ';
    AppendQuoted(line, record.UserAgent);
    return line;
}

} // namespace dualserv
