#include "ftp/files/mdtm_argument.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* params;
    bool isMfmt;
    bool hasTime;
    bool badTime;
    bool utc;
    CalendarTime time;
    const char* name;
};

TEST(MdtmArgument, StampZoneAndNameSplitAsTheClientMeantThem) {
    const CalendarTime noon{2007, 1, 1, 12, 0, 0, 0};
    const Case cases[] = {
        {"report.txt", false, false, false, false, {}, "report.txt"},
        {"20070101120000 report.txt", false, true, false, false, noon, "report.txt"},
        {"20070101120000 report.txt", true, true, false, true, noon, "report.txt"},
        {"20070101120000+60 report.txt",
         false,
         true,
         false,
         true,
         {2007, 1, 1, 13, 0, 0, 0},
         "report.txt"},
        {"20070101120000-300 r", false, true, false, true, {2007, 1, 1, 7, 0, 0, 0}, "r"},
        {"20070101120000+0 r", false, true, false, true, noon, "r"},
        // MFMT skips a zone part and keeps the time as UTC.
        {"20070101120000+60 r", true, true, false, true, noon, "r"},
        // A blank between stamp and zone: local time, and the zone belongs to the name.
        {"20070101120000 +60 name", false, true, false, false, noon, "+60 name"},
        // A name that begins like a stamp is read as one, with its full stop.
        {"20070101120000.txt", false, true, false, false, noon, "txt"},
        {"20070101120000.5 a", true, true, false, true, {2007, 1, 1, 12, 0, 0, 500}, "a"},
        {"20070230120000 a", false, true, true, false, {}, ""},
        {"20071301120000 a", false, true, true, false, {}, ""},
        {"19000108235959 a", true, true, true, false, {}, ""},
        {"19000109000000 a", true, true, false, true, {1900, 1, 9, 0, 0, 0, 0}, "a"},
        // 13 or 19 stamp characters are no stamp: the whole argument is the name.
        {"2007010112000 a", false, false, false, false, {}, "2007010112000 a"},
        {"2007010112000000000", false, false, false, false, {}, "2007010112000000000"},
        {"", false, false, false, false, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.params) + (c.isMfmt ? " (MFMT)" : " (MDTM)"));
        const TMdtmArgument argument = ParseMdtmArgument(c.params, c.isMfmt);
        EXPECT_EQ(argument.HasTime, c.hasTime);
        EXPECT_EQ(argument.BadTime, c.badTime);
        if (c.hasTime && !c.badTime) {
            EXPECT_EQ(argument.TimeIsUtc, c.utc);
            EXPECT_EQ(argument.Time, c.time);
        }
        if (!c.badTime) {
            EXPECT_EQ(argument.Name, c.name);
        }
    }
}

TEST(MdtmArgument, NameIsCutTo999Characters) {
    const std::string longName(1200, 'n');
    EXPECT_EQ(ParseMdtmArgument("20070101120000 " + longName, false).Name, longName.substr(0, 999));
}

} // namespace
