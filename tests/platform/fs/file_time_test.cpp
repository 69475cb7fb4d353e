/*
 * Pins the conversions between 64-bit file times, calendar times and host timespecs, then the
 * local stamps and zone offsets. Fixed anchors come first, because a round trip alone would also
 * pass if both directions shared one wrong epoch. The zone test changes TZ for the whole process
 * and relies on ScopedEnv to put it back.
 */
#include "platform/fs/file_time.h"
#include "temp_drive.h"

#include <gtest/gtest.h>

namespace dualserv::fs {
namespace {

using testing::ScopedEnv;

TEST(FileTime, ConvertsBetweenFileTimesCalendarTimesAndTimespecs) {
    EXPECT_EQ(CivilFromFileTime(0), (CivilTime{1601, 1, 1, 0, 0, 0, 0}));
    // Ticks are 100 ns and start in 1601: 134,774 days * 86,400 s * 10,000,000 gives this value
    // for 1970.
    EXPECT_EQ(FileTimeFromCivil({1970, 1, 1, 0, 0, 0, 0}), 116'444'736'000'000'000);
    const std::vector<CivilTime> times = {
        {1601, 1, 1, 0, 0, 0, 0},     {1980, 1, 1, 0, 0, 0, 0},      {2000, 2, 29, 23, 59, 59, 999},
        {2038, 1, 19, 3, 14, 8, 500}, {2107, 12, 31, 23, 59, 58, 0},
    };
    for (const CivilTime& time : times) {
        SCOPED_TRACE(time.year);
        EXPECT_EQ(CivilFromFileTime(FileTimeFromCivil(time)), time);
    }
    // 1,234,567 ticks are 0.1234567 s, so the host side must show 123,456,700 ns and convert back
    // without losing a tick.
    const FileTime precise = FileTimeFromCivil({2007, 3, 9, 14, 5, 6, 0}) + 1234567;
    const timespec host = TimespecFromFileTime(precise);
    EXPECT_EQ(host.tv_nsec, 123456700);
    EXPECT_EQ(FileTimeFromTimespec(host.tv_sec, static_cast<std::uint32_t>(host.tv_nsec)), precise);
    // Host times far outside the file-time range are clamped instead of overflowing.
    EXPECT_EQ(FileTimeFromTimespec(-20'000'000'000, 0), 0);
    EXPECT_GT(FileTimeFromTimespec(INT64_MAX, 0), 0);
}

TEST(FileTime, StampsKeepOddSecondsDropFractionsAndKeepTheirYearRange) {
    EXPECT_EQ(ToWholeSecondStamp({2007, 1, 1, 12, 0, 1, 999}),
              (CivilTime{2007, 1, 1, 12, 0, 1, 0}));
    EXPECT_EQ(ToWholeSecondStamp({2007, 1, 1, 12, 0, 59, 0}),
              (CivilTime{2007, 1, 1, 12, 0, 59, 0}));
    EXPECT_EQ(ToWholeSecondStamp({1980, 1, 1, 0, 0, 0, 0}), (CivilTime{1980, 1, 1, 0, 0, 0, 0}));
    // A stamp has no form for years before 1980 or from 2108 on, so both neighbours of the range
    // give nullopt rather than a clamped date.
    EXPECT_EQ(ToWholeSecondStamp({1979, 12, 31, 23, 59, 59, 0}), std::nullopt);
    EXPECT_EQ(ToWholeSecondStamp({2108, 1, 1, 0, 0, 0, 0}), std::nullopt);

    // One tick short of the next second: rounding up would show second 2. The offset of +3600 also
    // carries the stamp into the next year.
    const FileTime utc = FileTimeFromCivil({2007, 12, 31, 23, 30, 1, 0}) + 9'999'999;
    EXPECT_EQ(LocalStampOf(utc, 3600), (CivilTime{2008, 1, 1, 0, 30, 1, 0}));
    EXPECT_EQ(LocalStampOf(utc, -5 * 3600), (CivilTime{2007, 12, 31, 18, 30, 1, 0}));
    EXPECT_EQ(LocalStampOf(0, 0).year, 1601); // no range limit when reading
}

TEST(FileTime, LocalOffsetFollowsTheZoneAndItsSeasonAtTheGivenMoment) {
    const std::time_t january = 1'168'000'000; // 2007-01-05
    const std::time_t july = 1'183'000'000;    // 2007-06-28
    const ScopedEnv berlin("TZ", "Europe/Berlin");
    EXPECT_EQ(LocalOffsetSecondsEast(january), 3600);
    EXPECT_EQ(LocalOffsetSecondsEast(july), 7200);
    // In a POSIX zone string the sign counts westwards, so EST+5 is -18,000 s. This guard dies
    // before the Berlin one, so the two restore TZ in reverse order.
    const ScopedEnv newYork("TZ", "EST+5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(LocalOffsetSecondsEast(january), -5 * 3600);
    EXPECT_EQ(LocalOffsetSecondsEast(july), -4 * 3600);
}

} // namespace
} // namespace dualserv::fs
