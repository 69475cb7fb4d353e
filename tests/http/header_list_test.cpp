/*
 * Checks the header list, which keeps raw header lines and finds, replaces, folds and collects
 * them by name, and the request header fields read from such a list. The list tests compare the
 * stored lines as well as the values looked up, since folding and replacing show only there. The
 * request tests first fill HeaderLines and then call ProcessHeaders, which turns the lines into
 * typed fields.
 */
#include "http/header_info.h"
#include "http/header_list.h"

#include <gtest/gtest.h>

using namespace dualserv::http;

namespace {

THeaderList ListOf(std::vector<std::string> lines) {
    THeaderList list;
    list.Assign(std::move(lines));
    return list;
}

} // namespace

TEST(HeaderList, LookupsByName) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* lookup;
        const char* value;
    };
    // A continuation is joined with one blank whatever its indentation, so "a", "\tb" and "\t c"
    // give "a b c". Names match in any case but otherwise exactly: "Host " with its blank is not
    // found as "Host", and an absent name gives an empty value.
    const Case cases[] = {
        {"first line wins", {"Host: a", "host: b"}, "HOST", "a"},
        {"blanks around the value", {"X-A:  1  "}, "X-A", "1"},
        {"no blank after the colon", {"X-B:1"}, "x-b", "1"},
        {"continuation unfolds",
         {"X-C: part one", " part two", "X-D: d"},
         "X-C",
         "part one part two"},
        {"tab continuation", {"X-C: a", "\tb", "\t c"}, "X-C", "a b c"},
        {"blank before colon is part of the name", {"Host : a"}, "Host", ""},
        {"line without colon has no name", {"Host a", "Other: b"}, "Host a", ""},
        {"absent name", {"A: 1"}, "B", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ListOf(c.lines).Values(c.lookup), c.value);
    }
}

TEST(HeaderList, NamesAreUpperCasedUnlessCaseSensitive) {
    THeaderList list = ListOf({"Host : a", "no colon", "x-y: 1"});
    EXPECT_EQ(list.Names(0), "HOST ");
    EXPECT_EQ(list.Names(1), "");
    EXPECT_EQ(list.Names(2), "X-Y");
    list.CaseSensitive = true;
    EXPECT_EQ(list.Names(2), "x-y");
    // An index past the last line gives an empty value instead of failing.
    EXPECT_EQ(list.ValueFromIndex(7), "");
}

TEST(HeaderList, SetValueReplacesInPlaceAppendsAndDeletes) {
    THeaderList list = ListOf({"Content-Type: a", " folded rest", "Server: s"});
    // The replaced header keeps its place, takes the spelling of the name given here, and loses
    // its continuation line, which would otherwise be read as part of the new value.
    list.SetValue("content-type", "text/plain");
    list.SetValue("New", "n");
    EXPECT_EQ(list.Lines(),
              (std::vector<std::string>{"content-type: text/plain", "Server: s", "New: n"}));
    // An empty value removes the header rather than storing an empty one.
    list.SetValue("Server", "");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"content-type: text/plain", "New: n"}));
}

TEST(HeaderList, FoldingBreaksLongValuesOutsideQuotes) {
    THeaderList list;
    list.FoldLength = 20;
    // The whole line would have 32 characters. The blank between cc and dd is the 18th and would
    // fit the limit of 20, but it lies inside quotes, so the break comes after the comma and
    // leaves lines of 13 and 19 characters.
    list.SetValue("X", "aaaa bbbb, \"cc dd ee ff\" gggg");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"X: aaaa bbbb,", " \"cc dd ee ff\" gggg"}));
    EXPECT_EQ(list.Values("X"), "aaaa bbbb, \"cc dd ee ff\" gggg");
    list.FoldLines = false;
    list.SetValue("Y", std::string(30, 'y') + " z");
    // This line has 35 characters and a blank to break at, so only the switched off FoldLines
    // keeps it whole.
    EXPECT_EQ(list.Lines().back(), "Y: " + std::string(30, 'y') + " z");
    list.SetValue("X", "short");
    EXPECT_EQ(list.Lines().front(), "X: short");
    EXPECT_EQ(list.Lines()[1], " \"cc dd ee ff\" gggg")
        << "without folding the old continuation stays";
}

TEST(HeaderList, ExtractCollectsEveryLineOfAName) {
    std::vector<std::string> values;
    ListOf({"Cookie: a=1", "X: 2", "cookie: b=2"}).Extract("COOKIE", values);
    EXPECT_EQ(values, (std::vector<std::string>{"a=1", "b=2"}));
}

TEST(RequestHeaderInfo, LengthAndRangeValues) {
    struct Case {
        std::vector<std::string> lines;
        std::int64_t length;
        bool hasLength;
        std::uint64_t rangeStart, rangeEnd;
    };
    // A length that is no number or is negative counts as absent and reads as -1, whereas 0 is a
    // real length. The values 5000000000 and 3000000000 exceed 32 unsigned and 32 signed bits, so
    // a narrower type anywhere on the way would show.
    const Case cases[] = {
        {{"Content-Length: 12"}, 12, true, 0, 0},
        {{"Content-Length: abc"}, -1, false, 0, 0},
        {{"Content-Length: -3"}, -1, false, 0, 0},
        {{"Content-Length: 0"}, 0, true, 0, 0},
        {{"Content-Length: 5000000000"}, 5000000000, true, 0, 0},
        {{"Range: bytes=100-200"}, -1, false, 100, 200},
        {{"Range: bytes=-500"}, -1, false, 0, 500},
        {{"Range: bytes=3000000000-4000000000"}, -1, false, 3000000000, 4000000000},
        {{"Range: bytes=x-"}, -1, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        TRequestHeaderInfo info;
        info.HeaderLines.Assign(c.lines);
        info.ProcessHeaders();
        EXPECT_EQ(info.ContentLength(), c.length);
        EXPECT_EQ(info.HasContentLength(), c.hasLength);
        EXPECT_EQ(info.ContentRangeStart, c.rangeStart);
        EXPECT_EQ(info.ContentRangeEnd, c.rangeEnd);
    }
}

TEST(RequestHeaderInfo, FieldsFromTheirNamesAndAbsentOnesEmpty) {
    TRequestHeaderInfo info;
    info.HeaderLines.Assign({"host: h", "Accept: */*", "Content-Type: text/plain", "Pragma: p"});
    info.ProcessHeaders();
    EXPECT_EQ(info.Host, "h");
    EXPECT_EQ(info.Accept, "*/*");
    EXPECT_EQ(info.ContentType, "text/plain");
    EXPECT_EQ(info.Pragma, "p");
    EXPECT_EQ(info.UserAgent, "");
    EXPECT_FALSE(info.Date.has_value());
}
