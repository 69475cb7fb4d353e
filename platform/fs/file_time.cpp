/*
 * Converts between file times, broken-down dates and host timestamps, with seconds since 1970 as
 * the middle step. Divisions round down, so that times before 1970 or 1601 still split into a
 * whole part and a non-negative remainder. Local stamps come from shifting the UTC count by one
 * zone offset before it is broken down.
 */
#include "platform/fs/file_time.h"

#include <algorithm>
#include <chrono>

namespace dualserv::fs {

namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr std::int64_t kSecondsPerDay = 86'400;
// Keeps every conversion far from 64-bit overflow and within the calendar's year range.
constexpr std::int64_t kLatestUnixSecond = 900'000'000'000;

// Rounds down for a positive divisor, where plain division rounds towards zero: -1 by 86'400 gives
// -1, not 0, so the second before 1970 falls on the previous day.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor < 0) ? quotient - 1 : quotient;
}

} // namespace

CivilTime CivilFromFileTime(FileTime time) {
    const std::int64_t seconds = FloorDiv(time, kTicksPerSecond);
    const std::int64_t ticks = time - seconds * kTicksPerSecond;
    const std::int64_t unixSeconds = seconds - kSecondsFrom1601To1970;
    const std::int64_t days = FloorDiv(unixSeconds, kSecondsPerDay);
    // Stays within 0 to 86'399 thanks to FloorDiv: for unixSeconds -1, days is -1 and this is
    // 86'399, giving 23:59:59 on 1969-12-31.
    const std::int64_t secondOfDay = unixSeconds - days * kSecondsPerDay;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};

    CivilTime civil;
    civil.year = static_cast<int>(date.year());
    civil.month = static_cast<int>(static_cast<unsigned>(date.month()));
    civil.day = static_cast<int>(static_cast<unsigned>(date.day()));
    civil.hour = static_cast<int>(secondOfDay / 3600);
    civil.minute = static_cast<int>(secondOfDay / 60 % 60);
    civil.second = static_cast<int>(secondOfDay % 60);
    civil.millisecond = static_cast<int>(ticks / 10'000);
    return civil;
}

FileTime FileTimeFromCivil(const CivilTime& time) {
    const std::chrono::year_month_day date{std::chrono::year{time.year},
                                           std::chrono::month{static_cast<unsigned>(time.month)},
                                           std::chrono::day{static_cast<unsigned>(time.day)}};
    const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
    const std::int64_t unixSeconds =
        days * kSecondsPerDay + time.hour * 3600 + time.minute * 60 + time.second;
    return (unixSeconds + kSecondsFrom1601To1970) * kTicksPerSecond +
           std::int64_t{time.millisecond} * 10'000;
}

FileTime FileTimeFromTimespec(std::int64_t seconds, std::uint32_t nanoseconds) {
    // Anything before 1601 becomes 0 and loses its nanoseconds, so the result is never negative.
    if (seconds < -kSecondsFrom1601To1970) {
        return 0;
    }
    seconds = std::min(seconds, kLatestUnixSecond);
    return (seconds + kSecondsFrom1601To1970) * kTicksPerSecond + nanoseconds / 100;
}

timespec TimespecFromFileTime(FileTime time) {
    const std::int64_t seconds = FloorDiv(time, kTicksPerSecond);
    timespec result{};
    result.tv_sec = static_cast<time_t>(seconds - kSecondsFrom1601To1970);
    // The remainder is never negative, as timespec requires: a time of -1 gives 999'999'900 here
    // and a second one lower.
    result.tv_nsec = static_cast<long>((time - seconds * kTicksPerSecond) * 100);
    return result;
}

long LocalOffsetSecondsEast(std::time_t now) {
    // localtime_r alone may keep a zone read earlier; tzset picks up a changed TZ.
    ::tzset();
    std::tm local{};
    // When the host cannot convert the time, local time falls back to UTC.
    if (::localtime_r(&now, &local) == nullptr) {
        return 0;
    }
    return local.tm_gmtoff;
}

long LocalOffsetSecondsEast() {
    return LocalOffsetSecondsEast(std::time(nullptr));
}

std::optional<CivilTime> ToWholeSecondStamp(const CivilTime& time) {
    if (time.year < 1980 || time.year > 2107) {
        return std::nullopt;
    }
    CivilTime stamp = time;
    stamp.millisecond = 0;
    return stamp;
}

CivilTime LocalStampOf(FileTime utc, long offsetSecondsEast) {
    // The offset goes in before the split, so that it can carry into the day, month or year.
    CivilTime stamp = CivilFromFileTime(utc + offsetSecondsEast * kTicksPerSecond);
    stamp.millisecond = 0;
    return stamp;
}

} // namespace dualserv::fs
