/*
 * Writes points in time as header text and reads several date forms back. The three writers share
 * BrokenDown and differ in zone and layout; the reader, HTTPTextToDateTime, consumes its text from
 * the left, piece by piece, so the order of its steps is what gives each piece its meaning. The
 * clock and zone are added with overflow checks, and a result that does not fit gives an empty
 * optional.
 */
#include "http/http_date.h"

#include "http/text_utils.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace dualserv::http {

namespace {

constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm BrokenDown(THTTPDateTime time, std::chrono::seconds offset) {
    // Shifting first and then breaking down as UTC gives the wall clock of that offset without
    // consulting the process's time zone.
    const std::time_t shifted = std::chrono::system_clock::to_time_t(time) + offset.count();
    std::tm parts{};
    gmtime_r(&shifted, &parts);
    return parts;
}

// 1 to 12 for a month name (the whole word, regardless of case), 0 otherwise.
unsigned MonthNumber(std::string_view word) {
    for (unsigned i = 0; i < kMonthNames.size(); ++i) {
        if (SameText(word, kMonthNames[i])) {
            return i + 1;
        }
    }
    return 0;
}

bool StartsWithDayName(std::string_view text) {
    for (const char* day : kDayNames) {
        // Three letters are enough, so "Sunday," passes as well as "Sun,".
        if (text.size() >= 3 && SameText(text.substr(0, 3), day)) {
            return true;
        }
    }
    return false;
}

// The whole seconds a THTTPDateTime can hold.
constexpr std::int64_t kLatestSecond =
    std::chrono::duration_cast<std::chrono::seconds>(THTTPDateTime::duration::max()).count();
constexpr std::int64_t kEarliestSecond = -kLatestSecond;

// total += count * scale; false, and total unusable, on overflow.
bool AddScaled(std::int64_t& total, std::int64_t count, std::int64_t scale) {
    std::int64_t scaled = 0;
    return !__builtin_mul_overflow(count, scale, &scaled) &&
           !__builtin_add_overflow(total, scaled, &total);
}

std::int64_t NumberOr(std::string_view text, std::int64_t fallback) {
    return ToWholeNumber(text).value_or(fallback);
}

// "+hhmm" or "-hhmm"; anything else is no offset.
std::chrono::seconds ZoneOffset(std::string_view zone) {
    // `zone` must hold at least one character. Each of the four places after the sign must be a
    // digit; "+0530" gives 530, so 5 * 3600 + 30 * 60 = 19800 seconds.
    if ((zone[0] != '+' && zone[0] != '-') || !ToWholeNumber(zone.substr(1, 4)) ||
        zone.substr(1, 4).find_first_not_of("0123456789") != std::string_view::npos) {
        return std::chrono::seconds(0);
    }
    const auto digits = *ToWholeNumber(zone.substr(1, 4));
    const std::chrono::seconds offset((digits / 100) * 3600 + (digits % 100) * 60);
    return zone[0] == '-' ? -offset : offset;
}

} // namespace

std::chrono::seconds CurrentUtcOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::chrono::seconds(local.tm_gmtoff);
}

std::string DateTimeToHTTPText(THTTPDateTime time) {
    // This is the offset in force now, even for a time in another season; the text states the
    // offset it used, so the instant stays right.
    const auto offset = CurrentUtcOffset();
    const std::tm parts = BrokenDown(time, offset);
    // For -12600 seconds this is -210; the sign is written apart from the absolute parts, 210 / 60
    // = 3 and 210 % 60 = 30, as "-0330".
    const long minutes = static_cast<long>(offset.count() / 60);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDayNames[parts.tm_wday], parts.tm_mday, kMonthNames[parts.tm_mon],
                  parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  minutes < 0 ? '-' : '+', std::labs(minutes) / 60, std::labs(minutes) % 60);
    return text;
}

std::string DateTimeToGMTText(THTTPDateTime time) {
    const std::tm parts = BrokenDown(time, std::chrono::seconds(0));
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kDayNames[parts.tm_wday], parts.tm_mday, kMonthNames[parts.tm_mon],
                  parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string DateTimeToCookieText(THTTPDateTime time) {
    const std::tm parts = BrokenDown(time, std::chrono::seconds(0));
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d-%s-%d %02d:%02d:%02d GMT", kDayNames[parts.tm_wday],
                  parts.tm_mday, kMonthNames[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                  parts.tm_min, parts.tm_sec);
    return text;
}

std::optional<THTTPDateTime> HTTPTextToDateTime(std::string_view text) {
    text = Trim(text);
    if (text.empty()) {
        return std::nullopt;
    }
    if (StartsWithDayName(text)) {
        Fetch(text, ' ');
        text = TrimLeft(text);
    }
    const auto dash = text.find('-');
    // A dash counts only before the first blank, as in "06-Nov-94 08:49:37"; one in a zone such as
    // "-0330" comes later.
    const char separator =
        (dash != std::string_view::npos && dash >= 1 && dash < text.find(' ')) ? '-' : ' ';
    auto fetchPart = [&](char by) {
        // Dropping blanks after each piece copes with a padded day, as in "Nov  6".
        const auto part = Fetch(text, by);
        text = TrimLeft(text);
        return part;
    };
    std::int64_t day = 0;
    unsigned month = 0;
    if (MonthNumber(text.substr(0, text.find(separator))) != 0) {
        month = MonthNumber(fetchPart(separator));
        day = NumberOr(fetchPart(separator), 1);
    } else {
        day = NumberOr(fetchPart(separator), 1);
        month = MonthNumber(fetchPart(separator));
    }
    // The asctime form puts the time before the year.
    auto yearText = Fetch(text, ' ');
    std::int64_t year = NumberOr(yearText, 1900);
    // In "08:49:37 1994" the first piece is no number, so the fallback 1900 sends the code to the
    // rest for the year and hands the clock back to `text`.
    if (year == 1900) {
        year = NumberOr(text, 1900);
        text = yearText;
    }
    // Two-digit years from 80 up fall in the 1900s: 94 becomes 1994, while 79 becomes 2079.
    if (year < 80) {
        year += 2000;
    } else if (year < 100) {
        year += 1900;
    }
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)),
                                           std::chrono::month(month),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // `day` is checked itself, as chrono::day need not keep a number over 255; an unknown month is
    // 0, which ok() refuses.
    if (!date.ok() || day < 1 || day > 31) {
        return std::nullopt;
    }
    // Counted in seconds with checks: the parts of a date may be any number, and a sum beyond
    // what THTTPDateTime holds is no date.
    std::int64_t seconds =
        std::chrono::sys_seconds(std::chrono::sys_days(date)).time_since_epoch().count();
    bool fits = true;
    if (text.find(':') != std::string_view::npos) {
        auto clock = Fetch(text, ' ');
        // && runs left to right, so the Fetch calls take hours, minutes and seconds in that order:
        // 08:49:37 adds 28800 + 2940 + 37 = 31777.
        fits = AddScaled(seconds, NumberOr(Fetch(clock, ':'), 0), 3600) &&
               AddScaled(seconds, NumberOr(Fetch(clock, ':'), 0), 60) &&
               AddScaled(seconds, NumberOr(clock, 0), 1);
    }
    text = TrimLeft(text);
    // A zone needs a sign and four digits; a shorter word such as "GMT" leaves the time as UTC.
    // The offset is subtracted because a clock ahead of UTC shows a later hour for the same
    // instant.
    if (text.size() > 4) {
        fits = fits && AddScaled(seconds, -ZoneOffset(text.substr(0, 5)).count(), 1);
    }
    // Checked while still in seconds, since converting to a finer clock unit could overflow.
    if (!fits || seconds < kEarliestSecond || seconds > kLatestSecond) {
        return std::nullopt;
    }
    return THTTPDateTime(std::chrono::seconds(seconds));
}

} // namespace dualserv::http
