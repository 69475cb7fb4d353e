/*
 * Checks how time points become HTTP and cookie date texts and how such texts are read back,
 * including Expires and Date in request headers. Expected times are built in UTC by Utc. Tests
 * whose result could depend on the local zone hold a PinnedTimeZone while they convert, so they
 * give the same result on any machine.
 */
#include "http/header_info.h"
#include "http/http_date.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace dualserv::http;
using namespace std::chrono;

namespace {

// Pins the local time zone for one test and restores the previous one.
class PinnedTimeZone {
public:
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned. TZ belongs to the whole process, so two pins must nest and must not overlap across
    // threads.
    explicit PinnedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            previous_ = old;
            hadPrevious_ = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~PinnedTimeZone() {
        if (hadPrevious_) {
            ::setenv("TZ", previous_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::string previous_;
    // Tells an unset TZ from an empty one, which the destructor must restore differently.
    bool hadPrevious_ = false;
};

THTTPDateTime Utc(int year, unsigned month, unsigned day, int h, int m, int s) {
    return sys_days(std::chrono::year(year) / month / day) + hours(h) + minutes(m) + seconds(s);
}

} // namespace

TEST(HttpDate, WrittenInLocalTimeWithTheCurrentOffset) {
    struct Case {
        const char* zone;
        const char* text;
    };
    // POSIX zone texts count the offset westwards, so "UTC-1" lies an hour east: 09:04:09 becomes
    // 10:04:09 +0100. "UTC+5:30" gives 03:34:09 -0530.
    const Case cases[] = {
        {"UTC-1", "Tue, 5 Jan 2027 10:04:09 +0100"},
        {"UTC", "Tue, 5 Jan 2027 09:04:09 +0000"},
        {"UTC+5:30", "Tue, 5 Jan 2027 03:34:09 -0530"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        PinnedTimeZone zone(c.zone);
        EXPECT_EQ(DateTimeToHTTPText(Utc(2027, 1, 5, 9, 4, 9)), c.text);
    }
}

TEST(HttpDate, ReadFormsAndUnreadableTexts) {
    PinnedTimeZone zone("UTC-1");
    const auto expected = Utc(1994, 11, 6, 8, 49, 37);
    struct Case {
        const char* text;
        std::optional<THTTPDateTime> time;
    };
    // The offset is taken off the time: 09:49:37 +0100 and 03:49:37 -0500 both mean 08:49:37 GMT.
    // The form without a zone also counts as GMT, which the pinned zone proves, as local reading
    // would be an hour off. Two-digit years 94 and 07 mean 1994 and 2007.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", expected},
        {"Sunday, 06-Nov-94 08:49:37 GMT", expected},
        {"Sun Nov 6 08:49:37 1994", expected},
        {"sun, 06 nov 1994 09:49:37 +0100", expected},
        {"06 Nov 1994 03:49:37 -0500", expected},
        {"Mon, 1 Jan 07 00:00:00 GMT", Utc(2007, 1, 1, 0, 0, 0)},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        // An hour past the day rolls over, as before.
        {"Sun, 06 Nov 1994 32:00:00 GMT", Utc(1994, 11, 7, 8, 0, 0)},
        // Beyond what a time point holds (found by fuzzing: the sums overflowed, undefined
        // behaviour that made some other date): no date.
        {"Sun Nov  3 0694", std::nullopt},
        {"Sun, 06 Nov 2263 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 9999999999999999:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 00:00:9223372036854775807 +0100", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HTTPTextToDateTime(c.text), c.time);
    }
    // Shown in local time one hour east of UTC, that first date is 09:49:37.
    EXPECT_EQ(DateTimeToHTTPText(expected), "Sun, 6 Nov 1994 09:49:37 +0100");
}

TEST(HttpDate, ExpiresAsSecondsCountsFromNow) {
    for (const int secondsAhead : {3600, 172800}) {
        SCOPED_TRACE(secondsAhead);
        TRequestHeaderInfo info;
        info.HeaderLines.Assign({"Expires: " + std::to_string(secondsAhead), "Date: nonsense"});
        // ProcessHeaders reads the clock itself, so the result can only be bracketed between a
        // reading before and one after the call.
        const auto before = system_clock::now();
        info.ProcessHeaders();
        const auto after = system_clock::now();
        ASSERT_TRUE(info.Expires.has_value());
        EXPECT_GE(*info.Expires, before + seconds(secondsAhead));
        EXPECT_LE(*info.Expires, after + seconds(secondsAhead));
        EXPECT_FALSE(info.Date.has_value());
    }
}

TEST(HttpDate, CookieExpiryTextIsGmt) {
    PinnedTimeZone zone("UTC-1");
    // The time stays 09:04:09 although the pinned zone is an hour ahead.
    EXPECT_EQ(DateTimeToCookieText(Utc(2027, 1, 5, 9, 4, 9)), "Tue, 5-Jan-2027 09:04:09 GMT");
}
