#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace dualserv::fs {

// 100-nanosecond intervals since 1601-01-01 00:00 UTC.
using FileTime = std::int64_t;

constexpr FileTime kTicksPerSecond = 10'000'000;

// A broken-down time; whether it is local time or UTC is up to the caller.
struct CivilTime {
    int year = 1601;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    bool operator==(const CivilTime&) const = default;
};

CivilTime CivilFromFileTime(FileTime time);
// The fields must form a real date and time of day.
FileTime FileTimeFromCivil(const CivilTime& time);

// Host timestamps; times before 1601 or after year 30000 are clamped.
FileTime FileTimeFromTimespec(std::int64_t seconds, std::uint32_t nanoseconds);
timespec TimespecFromFileTime(FileTime time);

// Seconds east of UTC of the local zone at Now (the time zone is read afresh from TZ).
long LocalOffsetSecondsEast(std::time_t now);
// The offset in force now; this one offset is applied to every time, whatever its season.
long LocalOffsetSecondsEast();

// Reduces a time to a file stamp: whole seconds (milliseconds are dropped), and only years 1980
// to 2107 fit (nullopt otherwise).
std::optional<CivilTime> ToWholeSecondStamp(const CivilTime& time);

// A UTC file time shifted by OffsetSecondsEast into local time, to the whole second. Years
// outside the stamp range are kept, so that every file has a local time to show.
CivilTime LocalStampOf(FileTime utc, long offsetSecondsEast);

} // namespace dualserv::fs
