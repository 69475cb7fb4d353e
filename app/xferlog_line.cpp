#include "app/xferlog_line.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace dualserv {
namespace {

// English names whatever the locale (the window's toolkit sets one), as analysers expect them.
constexpr std::array<const char*, 7> Days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> Months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string LocalTimeText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", Days.at(local.tm_wday),
                  Months.at(local.tm_mon), local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    return text;
}

// Whole seconds, rounded up and at least 1: analysers divide the bytes by it.
long long TransferSeconds(std::chrono::steady_clock::duration took) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(took).count();
    return std::max<long long>(seconds, 1);
}

// SECURITY: a client chooses file names; a blank or line break in one must not add a field or
// a line that analysers would believe.
std::string Field(std::string text) {
    std::replace_if(
        text.begin(), text.end(),
        [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }, '_');
    return text.empty() ? "_" : text;
}

} // namespace

std::string XferlogLine(const TTransferRecord& record) {
    return LocalTimeText(record.Finished) + " " + std::to_string(TransferSeconds(record.Took)) +
           " " + Field(record.RemoteHost) + " " + std::to_string(record.Bytes) + " " +
           Field(record.HostPath) + " " + (record.Binary ? "b" : "a") + " _ " +
           (record.Incoming ? "i" : "o") + " r " + Field(record.User) + " ftp 0 * " +
           (record.Complete ? "c" : "i");
}

} // namespace dualserv
