/*
 * Checks the conversions between calendar times, the text forms clients send and receive, and the
 * time stamps stored on files. The first tests feed tables of values to plain functions; those on
 * FileTimeTest write and read real files in a temporary folder. What they share is the TZ
 * variable, which belongs to the whole process: a test that depends on the local zone holds a
 * ScopedZone for as long as it converts, and its destructor puts the old zone back for the next
 * test.
 */
#include "ftp/files/ftp_time.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using dualserv::fs::FileTime;
using dualserv::fs::FileTimeFromCivil;

// Pins the local zone for one test and restores the previous one.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid after the variable changes.
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
    }
    ~ScopedZone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
    }

private:
    // Empty when TZ was not set at all. The destructor then unsets it, since a TZ set to an empty
    // string is not the same as none.
    std::optional<std::string> old_;
};

// Zones: one hour east with no daylight time, and one hour east with daylight time all year.
constexpr const char* kEastStandard = "UTC-1";
// In a TZ string a minus sign means east of Greenwich. Daylight time is an hour ahead of standard
// unless stated, so this zone is two hours east. It starts at hour 0 of day 1 and ends at hour 25
// of day 365; that hour is counted in daylight time and equals hour 24 in standard time, where the
// next start falls, so no gap is left.
constexpr const char* kEastDaylight = "XST-1XDT,J1/0,J365/25";

TEST(FtpTime, UtcOffsetIsTheOneInForceNow) {
    // The offset is what must be added to local time to get UTC, in minutes: negative to the east,
    // positive to the west. Five and a half hours east gives -330.
    const std::vector<std::pair<const char*, int>> cases = {
        {"UTC", 0}, {kEastStandard, -60}, {kEastDaylight, -120}, {"EST+5", 300}, {"IST-5:30", -330},
    };
    for (const auto& [zone, minutes] : cases) {
        SCOPED_TRACE(zone);
        const ScopedZone pinned(zone);
        EXPECT_EQ(UtcOffsetMinutes(), minutes);
    }
}

TEST(FtpTime, LocalTimeToUtcAddsTheOffsetAcrossDaysAndYears) {
    {
        const ScopedZone pinned(kEastStandard);
        EXPECT_EQ(LocalTimeToUtc({2007, 1, 1, 12, 0, 0, 500}),
                  (CalendarTime{2007, 1, 1, 11, 0, 0, 500}));
        // 00:30 plus -60 minutes falls on the day before, and 2007 has no February 29. Below,
        // 22:00 plus 300 minutes is 27:00, which is 03:00 on the first day of the next year.
        EXPECT_EQ(LocalTimeToUtc({2007, 3, 1, 0, 30, 0, 0}),
                  (CalendarTime{2007, 2, 28, 23, 30, 0, 0}));
    }
    const ScopedZone pinned("EST+5");
    EXPECT_EQ(LocalTimeToUtc({2007, 12, 31, 22, 0, 0, 0}), (CalendarTime{2008, 1, 1, 3, 0, 0, 0}));
}

TEST(FtpTime, FormatsReplyFactAndListingStamps) {
    EXPECT_EQ(FormatTimeStamp({2007, 3, 9, 14, 5, 6, 0}), "20070309140506.000");
    EXPECT_EQ(FormatTimeStamp({2007, 3, 9, 14, 5, 6, 5}), "20070309140506.005");
    // The widths are minimums: a longer year or millisecond count is printed whole, not cut.
    EXPECT_EQ(FormatTimeStamp({12345, 3, 9, 14, 5, 6, 1234}), "123450309140506.1234");

    EXPECT_EQ(FormatFactTime(0), "16010101000000");
    // A file time counts steps of 100 nanoseconds from the start of 1601, and 10,000 of them make
    // a millisecond. 999 ms plus 9999 steps is one step short of second 7, so the text must cut
    // and not round.
    EXPECT_EQ(FormatFactTime(FileTimeFromCivil({2007, 3, 9, 14, 5, 6, 999}) + 9999),
              "20070309140506");

    // Only the year is compared: the given year shows the clock time, an earlier or later one
    // shows the year. The second blank before the year keeps both forms at twelve characters.
    const std::vector<std::tuple<CalendarTime, int, std::string>> listing = {
        {{2007, 12, 31, 23, 59, 58, 0}, 2007, "Dec 31 23:59"},
        {{2006, 12, 31, 23, 59, 58, 0}, 2007, "Dec 31  2006"},
        {{2007, 3, 9, 9, 7, 0, 0}, 2007, "Mar 09 09:07"},
        {{2008, 1, 5, 10, 0, 0, 0}, 2007, "Jan 05  2008"},
        {{1970, 1, 1, 0, 0, 0, 0}, 2007, "Jan 01  1970"},
    };
    for (const auto& [stamp, year, text] : listing) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FormatListDate(stamp, year), text);
    }
}

TEST(FtpTime, ParsesClientStampsIntoTimeMalformedOrInvalid) {
    using enum TimeStampStatus;
    // Malformed covers text under 14 characters, and a month outside 1 to 12 or a day outside 1 to
    // 31. Invalid is for dates the calendar lacks, such as February 29 in 2007, and for hour 24,
    // minute 60 or second 60. The fraction is in decimal places, so ".5" is 500 ms and ".05" is
    // 50.
    const std::vector<std::tuple<std::string, TimeStampStatus, CalendarTime>> cases = {
        {"20070101120000", Ok, {2007, 1, 1, 12, 0, 0, 0}},
        {"20070101120000.5", Ok, {2007, 1, 1, 12, 0, 0, 500}},
        {"20070101120000.05", Ok, {2007, 1, 1, 12, 0, 0, 50}},
        {"20070101120000.005", Ok, {2007, 1, 1, 12, 0, 0, 5}},
        {"20070101120000.123", Ok, {2007, 1, 1, 12, 0, 0, 123}},
        {"20070101120000.", Ok, {2007, 1, 1, 12, 0, 0, 0}},
        {"20070101120000.0055", Ok, {2007, 1, 1, 12, 0, 0, 0}},
        {"200701011200001", Ok, {2007, 1, 1, 12, 0, 0, 0}},
        {"20080229235959", Ok, {2008, 2, 29, 23, 59, 59, 0}},
        {"2007010112000", Malformed, {}},
        {"", Malformed, {}},
        {"20071301120000", Malformed, {}},
        {"20070001120000", Malformed, {}},
        {"20070100120000", Malformed, {}},
        {"20070132120000", Malformed, {}},
        {"2007.101120000", Malformed, {}},
        {"20070230120000", Invalid, {}},
        {"20070229120000", Invalid, {}},
        {"20070431120000", Invalid, {}},
        {"20070101240000", Invalid, {}},
        {"20070101126000", Invalid, {}},
        {"20070101120060", Invalid, {}},
        {"2007010112.0.0", Ok, {2007, 1, 1, 12, 0, 0, 0}},
    };
    for (const auto& [text, status, time] : cases) {
        SCOPED_TRACE("stamp: " + text);
        const ParsedTimeStamp parsed = ParseTimeStamp(text);
        EXPECT_EQ(parsed.status, status);
        // The time is compared for Ok alone; the empty braces in the other rows say nothing about
        // what the parser leaves there.
        if (status == Ok) {
            EXPECT_EQ(parsed.time, time);
        }
    }
}

TEST(FtpTime, ParsesZoneOffsets) {
    // The results fit a reader that stops after four characters: "+6000" is taken as "+600". With
    // two signs the first one decides, and text without leading digits gives 0.
    const std::vector<std::pair<std::string, int>> cases = {
        {"+60", 60},  {"-300", -300}, {"+0", 0},   {"60", 60},       {"+6000", 600}, {"1234", 1234},
        {"  -5", -5}, {"--5", -5},    {"-+5", -5}, {"+-5", 5},       {"-", 0},       {"", 0},
        {"x12", 0},   {"12ab", 12},   {"    ", 0}, {"+60 name", 60},
    };
    for (const auto& [text, minutes] : cases) {
        SCOPED_TRACE("offset: " + text);
        EXPECT_EQ(ParseOffsetMinutes(text), minutes);
    }
}

// A drive C: over a temporary folder holding one file and one folder.
class FileTimeTest : public ::testing::Test {
protected:
    FileTimeTest() {
        std::string base = (std::filesystem::temp_directory_path() / "ftp-time-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs a buffer it may
        // change. The folder must exist before the file system is built on it, which is why files_
        // is an optional filled last.
        root_ = ::mkdtemp(base.data());
        std::ofstream(root_ / "a.txt") << "data";
        std::filesystem::create_directory(root_ / "dir");
        files_.emplace(dualserv::fs::DriveMap{{'C', root_}});
    }
    ~FileTimeTest() override { std::filesystem::remove_all(root_); }

    void SetUtc(const std::string& name, const CalendarTime& utc) {
        // The stamp is set through the host and not through the writers under test, so the reading
        // tests do not depend on them. UTIME_OMIT leaves the access time alone; the second entry
        // is the modification time.
        const timespec times[2] = {{0, UTIME_OMIT},
                                   dualserv::fs::TimespecFromFileTime(FileTimeFromCivil(utc))};
        ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / name).c_str(), times, 0), 0);
    }
    FileTime LastWrite(const std::string& path) { return files_->Stat(path)->lastWriteTime; }
    std::string ListDate(const std::string& path) {
        return FormatListDate(files_->FindFiles(path).at(0).localStamp, 2007);
    }

    std::filesystem::path root_;
    std::optional<dualserv::fs::FileSystem> files_;
};

TEST_F(FileTimeTest, ReplyStampIsUtcInEverySeasonWhileTheListingShiftsByTheOffsetNow) {
    struct Row {
        const char* zone;
        CalendarTime written;
        const char* replyStamp;
        const char* listDate;
    };
    // The listing adds the offset in force now, whatever season the stamp is from: 12:00 UTC
    // becomes 14:00 in January and July alike. Berlin's offset changes with the day the test runs,
    // so those rows give no listing date. In the last row 02:00 less five hours is 21:00 on
    // December 31, 2006, so the year is shown.
    const std::vector<Row> rows = {
        {kEastStandard, {2007, 1, 15, 12, 0, 1, 0}, "20070115120001.000", "Jan 15 13:00"},
        {kEastStandard, {2007, 7, 15, 12, 0, 1, 0}, "20070715120001.000", "Jul 15 13:00"},
        {kEastDaylight, {2007, 1, 15, 12, 0, 1, 0}, "20070115120001.000", "Jan 15 14:00"},
        {kEastDaylight, {2007, 7, 15, 12, 0, 1, 0}, "20070715120001.000", "Jul 15 14:00"},
        {"Europe/Berlin", {2007, 1, 15, 12, 0, 1, 0}, "20070115120001.000", nullptr},
        {"Europe/Berlin", {2007, 7, 15, 12, 0, 1, 0}, "20070715120001.000", nullptr},
        {"EST+5", {2007, 1, 1, 2, 0, 0, 0}, "20070101020000.000", "Dec 31  2006"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + row.replyStamp);
        const ScopedZone pinned(row.zone);
        SetUtc("a.txt", row.written);
        SetUtc("dir", row.written);
        EXPECT_EQ(ReadFileTimeUtc(*files_, "C:\\a.txt"), row.replyStamp);
        EXPECT_EQ(ReadFileTimeUtc(*files_, "C:\\dir"), row.replyStamp);
        if (row.listDate != nullptr) {
            EXPECT_EQ(ListDate("C:\\a.txt"), row.listDate);
        }
    }
    // An empty string stands for failure: a missing file, a folder named with a trailing
    // backslash, and a drive that is not mapped.
    EXPECT_EQ(ReadFileTimeUtc(*files_, "C:\\missing.txt"), "");
    EXPECT_EQ(ReadFileTimeUtc(*files_, "C:\\dir\\"), "");
    EXPECT_EQ(ReadFileTimeUtc(*files_, "D:\\a.txt"), "");
}

TEST_F(FileTimeTest, WritersStoreWholeSecondsAsLocalOrUtc) {
    const ScopedZone pinned(kEastStandard);
    ASSERT_TRUE(WriteFileTimeUtc(*files_, "C:\\a.txt", {2007, 1, 1, 12, 0, 1, 999}));
    EXPECT_EQ(LastWrite("C:\\a.txt"), FileTimeFromCivil({2007, 1, 1, 12, 0, 1, 0}));
    EXPECT_EQ(ReadFileTimeUtc(*files_, "C:\\a.txt"), "20070101120001.000");

    ASSERT_TRUE(WriteFileTimeLocal(*files_, "C:\\a.txt", {2007, 1, 1, 12, 0, 0, 0}));
    EXPECT_EQ(ReadFileTimeUtc(*files_, "C:\\a.txt"), "20070101110000.000");

    {
        // A second pin inside the first: the same local noon is now two hours ahead of UTC and is
        // stored as 10:00 instead of 11:00. Leaving the block brings back the outer zone.
        const ScopedZone daylight(kEastDaylight);
        ASSERT_TRUE(WriteFileTimeLocal(*files_, "C:\\a.txt", {2007, 1, 1, 12, 0, 0, 0}));
        EXPECT_EQ(ReadFileTimeUtc(*files_, "C:\\a.txt"), "20070101100000.000");
    }
    // The first and last dates the writers accept; the next test steps just outside both.
    EXPECT_TRUE(WriteFileTimeUtc(*files_, "C:\\a.txt", {1980, 1, 1, 0, 0, 0, 0}));
    EXPECT_TRUE(WriteFileTimeUtc(*files_, "C:\\a.txt", {2107, 12, 31, 23, 59, 59, 0}));
}

TEST_F(FileTimeTest, WritersFailAndChangeNothingWhenTheyCannot) {
    const ScopedZone pinned(kEastStandard);
    SetUtc("a.txt", {2007, 6, 1, 8, 0, 0, 0});
    const FileTime before = LastWrite("C:\\a.txt");
    EXPECT_FALSE(WriteFileTimeUtc(*files_, "C:\\a.txt", {1979, 12, 31, 23, 59, 58, 0}));
    // One hour east this is still 23:00 on December 31, 2107 in UTC, and yet it is refused, so the
    // limit applies to the local date as given.
    EXPECT_FALSE(WriteFileTimeLocal(*files_, "C:\\a.txt", {2108, 1, 1, 0, 0, 0, 0}));
    EXPECT_FALSE(WriteFileTimeUtc(*files_, "C:\\missing.txt", {2007, 1, 1, 0, 0, 0, 0}));
    EXPECT_FALSE(WriteFileTimeUtc(*files_, "C:\\dir", {2007, 1, 1, 0, 0, 0, 0}));
    {
        // An open reader blocks the write even though it denies nothing to others. It closes at
        // the end of the block, so the read-only check after it fails for its own reason.
        auto reader = files_->OpenForRead("C:\\a.txt", dualserv::fs::ShareMode::DenyNone);
        EXPECT_FALSE(WriteFileTimeUtc(*files_, "C:\\a.txt", {2007, 1, 1, 0, 0, 0, 0}));
    }
    ::chmod((root_ / "a.txt").c_str(), 0444);
    EXPECT_FALSE(WriteFileTimeUtc(*files_, "C:\\a.txt", {2007, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(LastWrite("C:\\a.txt"), before);
}

} // namespace
