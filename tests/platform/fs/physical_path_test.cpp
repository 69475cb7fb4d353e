/*
 * Runs tables of inputs through the path parser, the host path joiner and the wildcard matcher.
 * All three are exercised on text alone, so no test here needs a drive or a file. A parsed path
 * holds an upper-case drive letter, the names below the root and a flag for a trailing separator.
 * Each row is traced, so a failure names its input.
 */
#include "platform/fs/physical_path.h"
#include "platform/fs/wildcard.h"

#include <gtest/gtest.h>

namespace dualserv::fs {
namespace {

struct PathCase {
    std::string text;
    // nullopt means that the parser must refuse the text.
    std::optional<PhysicalPath> expected;
};

TEST(PhysicalPath, ParsesDriveLetterPathsAndNamesNothingElse) {
    using Names = std::vector<std::string>;
    // Either slash separates names, and empty and "." names vanish. ".." removes the name before
    // it and stops at the root, so "C:\..\..\TEMP" leaves just TEMP, while "..." is an ordinary
    // name. The last two rows pass a length because a plain literal would end at the zero byte; in
    // the final one a later ".." would drop the name holding that byte, so the check cannot wait
    // until the names are folded.
    const std::vector<PathCase> cases = {
        {"C:\\", PhysicalPath{'C', {}, true}},
        {"C:", PhysicalPath{'C', {}, false}},
        {"C:\\TEMP\\", PhysicalPath{'C', Names{"TEMP"}, true}},
        {"c:\\TEMP\\", PhysicalPath{'C', Names{"TEMP"}, true}},
        {"C:\\TEMP\\a.txt", PhysicalPath{'C', Names{"TEMP", "a.txt"}, false}},
        {"C:/TEMP/a.txt", PhysicalPath{'C', Names{"TEMP", "a.txt"}, false}},
        {"C:\\TEMP/sub\\", PhysicalPath{'C', Names{"TEMP", "sub"}, true}},
        {"C:\\TEMP\\\\a.txt", PhysicalPath{'C', Names{"TEMP", "a.txt"}, false}},
        {"C:\\TEMP\\.\\a.txt", PhysicalPath{'C', Names{"TEMP", "a.txt"}, false}},
        {"C:\\TEMP\\sub\\..\\a.txt", PhysicalPath{'C', Names{"TEMP", "a.txt"}, false}},
        {"C:\\TEMP\\..", PhysicalPath{'C', {}, false}},
        {"C:\\..\\..\\TEMP", PhysicalPath{'C', Names{"TEMP"}, false}},
        {"C:..\\x", PhysicalPath{'C', Names{"x"}, false}},
        {"C:\\a/../../b", PhysicalPath{'C', Names{"b"}, false}},
        {"C:\\Temp\\A.TXT", PhysicalPath{'C', Names{"Temp", "A.TXT"}, false}},
        {"C:\\...", PhysicalPath{'C', Names{"..."}, false}},
        {"z:\\x", PhysicalPath{'Z', Names{"x"}, false}},
        {"\\\\server\\share\\x", std::nullopt},
        {"//server/share/x", std::nullopt},
        {"\\TEMP\\a.txt", std::nullopt},
        {"TEMP\\a.txt", std::nullopt},
        {"", std::nullopt},
        {"C", std::nullopt},
        {"1:\\x", std::nullopt},
        {":\\x", std::nullopt},
        {std::string("C:\\a\0b", 6), std::nullopt},
        {std::string("C:\\a\\..\0\\..\\x", 13), std::nullopt},
    };
    for (const PathCase& row : cases) {
        SCOPED_TRACE("path: " + row.text);
        EXPECT_EQ(ParsePhysicalPath(row.text), row.expected);
    }
}

TEST(PhysicalPath, JoinsNamesRelativeToTheRoot) {
    // The root itself must become ".", since an empty string would not name a directory to the
    // host.
    EXPECT_EQ(HostRelativePath({}), ".");
    EXPECT_EQ(HostRelativePath({"a", "b c", "d.txt"}), "a/b c/d.txt");
}

struct WildcardCase {
    std::string pattern;
    std::string name;
    bool matches;
};

TEST(Wildcard, MatchesStarAndQuestionMarkCaseSensitively) {
    // "*.*" also matches names without a dot, "?" takes exactly one character, and brackets are
    // literal. The rows with 5000 letters guard the running time: a matcher that retried every
    // split for the six "*a" parts would face about 10^19 combinations before giving up.
    const std::vector<WildcardCase> cases = {
        {"*.*", "readme", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*", "anything at all", true},
        {"*", "", true},
        {"*.txt", "a.txt", true},
        {"*.txt", "a.TXT", false},
        {"*.txt", "a.txt.bak", false},
        {"*.txt", ".txt", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "abbc", false},
        {"?", ".", true},
        {"?", "..", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"a*", "A", false},
        {"exact.txt", "exact.txt", true},
        {"exact.txt", "Exact.txt", false},
        {"*a*a*a*a*a*a*b", std::string(5000, 'a'), false},
        {"*a*a*a*a*a*a*b", std::string(5000, 'a') + "b", true},
        {"[ab]", "a", false},
    };
    for (const WildcardCase& row : cases) {
        // The name is cut to 20 characters to keep the long rows out of the trace.
        SCOPED_TRACE("pattern " + row.pattern + " name " + row.name.substr(0, 20));
        EXPECT_EQ(MatchesWildcard(row.pattern, row.name), row.matches);
    }
}

} // namespace
} // namespace dualserv::fs
