/*
 * Converts between file times, calendar times and the time texts of FTP replies, listings and
 * client arguments. Shifts between local time and UTC are done on file-time ticks, with
 * UtcOffsetMinutes as the one source of the offset. Reading goes from a file's local stamp through
 * LocalTimeToUtc to FormatTimeStamp. Both write functions end in WriteLastWrite and differ only in
 * the shift they pass. Bad client input and files that cannot be opened are reported through a
 * status, a zero or false.
 */
#include "ftp/files/ftp_time.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

using dualserv::fs::FileSystem;
using dualserv::fs::FileTime;

namespace {

constexpr FileTime kTicksPerMinute = 60 * dualserv::fs::kTicksPerSecond;

// The decimal number at the start of Field; a field that starts with a non-digit reads as 0.
int LeadingNumber(std::string_view field) {
    // There is no overflow check: the callers here pass at most four characters, so the value
    // stays below 10000.
    int value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// The digits are a decimal fraction, so their count sets the scale: ".5" gives 500, ".05" gives 50
// and ".005" gives 5. A bare "." gives 0, and so does a tail of another form, which is ignored
// rather than refused.
int Milliseconds(std::string_view text) {
    if (text.size() < 15 || text.size() > 18 || text[14] != '.') {
        return 0;
    }
    const std::string_view fraction = text.substr(15);
    switch (fraction.size()) {
    case 1:
        return LeadingNumber(fraction) * 100;
    case 2:
        return LeadingNumber(fraction) * 10;
    default:
        return LeadingNumber(fraction);
    }
}

// Value in decimal, zero-filled on the left to Width; a wider number is written whole.
void AppendZeroPadded(std::string& text, int value, int width) {
    // Large enough for any 32-bit int with its sign (11 characters), so the error code of to_chars
    // is not looked at.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const int length = static_cast<int>(end - digits);
    if (length < width) {
        text.append(static_cast<std::size_t>(width - length), '0');
    }
    text.append(digits, end);
}

// Knows month lengths and leap years: 29 February passes for 2008 but not for 2007.
bool IsRealDate(int year, int month, int day) {
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    return date.ok();
}

bool WriteLastWrite(FileSystem& files, const std::string& path, const CalendarTime& time,
                    FileTime shiftToUtc) {
    // Done before the file is opened, so a time that does not fit fails without touching the file.
    const std::optional<CalendarTime> packed = dualserv::fs::ToWholeSecondStamp(time);
    if (!packed) {
        return false;
    }
    try {
        dualserv::fs::FileHandle handle = files.OpenForWrite(
            path, dualserv::fs::WriteMode::OpenExisting, dualserv::fs::ShareMode::Exclusive);
        // The shift is added to the tick count, not to the hour field, so it may carry into
        // another day, month or year.
        return handle.SetLastWriteTime(dualserv::fs::FileTimeFromCivil(*packed) + shiftToUtc);
    } catch (const dualserv::fs::FsError&) {
        return false;
    }
}

} // namespace

int UtcOffsetMinutes() {
    // The sign is turned round: the platform gives seconds east, this gives minutes west. One hour
    // east is 3600 there and -60 here.
    return static_cast<int>(-dualserv::fs::LocalOffsetSecondsEast() / 60);
}

CalendarTime LocalTimeToUtc(const CalendarTime& local) {
    // Going through ticks settles the carry: with an offset of 60, 23:30 on 31 December 2007
    // becomes 00:30 on 1 January 2008.
    return dualserv::fs::CivilFromFileTime(dualserv::fs::FileTimeFromCivil(local) +
                                           UtcOffsetMinutes() * kTicksPerMinute);
}

// tzset is called first because POSIX does not require localtime_r to load the time zone setting
// itself.
int CurrentLocalYear() {
    ::tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // tm_year counts from 1900, so 107 means 2007.
    return local.tm_year + 1900;
}

std::string FormatTimeStamp(const CalendarTime& time) {
    // A normal stamp takes 18 characters; the rest is room for out-of-range fields, which snprintf
    // writes at full width.
    char text[96];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d.%03d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second, time.millisecond);
    return text;
}

std::string ReadFileTimeUtc(const FileSystem& files, const std::string& path) {
    std::optional<CalendarTime> stamp;
    // The file-age query knows files only; directories are found by a search of the exact path.
    if (const auto entry = files.Stat(path); entry && !entry->attributes.directory) {
        stamp = entry->localStamp;
    } else if (const auto found = files.FindFiles(path); !found.empty()) {
        stamp = found.front().localStamp;
    }
    // The entry's stamp is local time, hence the conversion before formatting.
    return stamp ? FormatTimeStamp(LocalTimeToUtc(*stamp)) : std::string();
}

// The status rises in steps, and each early return leaves the last one reached. Short text, month
// 13 or day 32 stays Malformed; 30 February or hour 24 is Invalid, since its fields look like a
// date but name no real moment.
ParsedTimeStamp ParseTimeStamp(std::string_view text) {
    ParsedTimeStamp result;
    if (text.size() < 14) {
        return result;
    }
    CalendarTime& time = result.time;
    time.year = LeadingNumber(text.substr(0, 4));
    time.month = LeadingNumber(text.substr(4, 2));
    time.day = LeadingNumber(text.substr(6, 2));
    time.hour = LeadingNumber(text.substr(8, 2));
    time.minute = LeadingNumber(text.substr(10, 2));
    time.second = LeadingNumber(text.substr(12, 2));
    if (time.month == 0 || time.month > 12 || time.day == 0 || time.day > 31) {
        return result;
    }
    result.status = TimeStampStatus::Invalid;
    if (!IsRealDate(time.year, time.month, time.day)) {
        return result;
    }
    time.millisecond = Milliseconds(text);
    // Second 60 is refused, so leap seconds are not accepted.
    if (time.hour > 23 || time.minute > 59 || time.second > 59) {
        return result;
    }
    result.status = TimeStampStatus::Ok;
    return result;
}

int ParseOffsetMinutes(std::string_view text) {
    // The cut comes before blanks are skipped, so leading blanks use up the four characters:
    // "-330" gives -330, but "  -330" is cut to "  -3" and gives -3.
    text = text.substr(0, 4);
    std::size_t position = text.find_first_not_of(' ');
    if (position == std::string_view::npos) {
        return 0;
    }
    // Only the first sign counts; the loop below skips any others, so "-+5" is -5.
    const bool negative = text[position] == '-';
    while (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        ++position;
    }
    const int value = LeadingNumber(text.substr(position));
    return negative ? -value : value;
}

bool WriteFileTimeLocal(FileSystem& files, const std::string& path, const CalendarTime& local) {
    return WriteLastWrite(files, path, local, UtcOffsetMinutes() * kTicksPerMinute);
}

bool WriteFileTimeUtc(FileSystem& files, const std::string& path, const CalendarTime& utc) {
    return WriteLastWrite(files, path, utc, 0);
}

std::string FormatFactTime(FileTime time) {
    // Written digit by digit: a listing makes two of these per entry, for thousands of entries.
    const CalendarTime utc = dualserv::fs::CivilFromFileTime(time);
    std::string text;
    // Four digits for the year and two for each of the five other fields.
    text.reserve(14);
    AppendZeroPadded(text, utc.year, 4);
    for (const int field : {utc.month, utc.day, utc.hour, utc.minute, utc.second}) {
        AppendZeroPadded(text, field, 2);
    }
    return text;
}

std::string FormatListDate(const CalendarTime& localStamp, int currentYear) {
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const bool monthKnown = localStamp.month >= 1 && localStamp.month <= 12;
    char timeOrYear[24];
    if (localStamp.year == currentYear) {
        std::snprintf(timeOrYear, sizeof timeOrYear, "%02d:%02d", localStamp.hour,
                      localStamp.minute);
    } else {
        std::snprintf(timeOrYear, sizeof timeOrYear, "%d", localStamp.year);
    }
    char text[64];
    // The width of 5 pads a four-digit year to the length of "hh:mm", so the names after it stay
    // aligned.
    std::snprintf(text, sizeof text, "%s %02d %5s",
                  monthKnown ? kMonths[localStamp.month - 1] : "???", localStamp.day, timeOrYear);
    return text;
}
