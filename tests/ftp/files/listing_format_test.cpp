/*
 * Checks the text of one directory entry in each of the three listing kinds: detailed lines, facts
 * and bare names. File, Directory and StyleOf build the input in memory, so no disk or engine is
 * involved, and whole lines are compared because clients parse them by position or separator. The
 * detailed and facts formats are tested through their own functions and also through
 * FormatListingLine, which picks the format from the style and adds the line end.
 */
#include "ftp/files/listing_format.h"

#include <gtest/gtest.h>

namespace {

using dualserv::fs::CivilTime;
using dualserv::fs::DirEntry;
using dualserv::fs::FileTimeFromCivil;

// The year is handed to the formatter instead of being read from the clock, so the expected lines
// do not change with the day the test runs.
constexpr int kThisYear = 2007;

DirEntry File(std::string name, std::int64_t size, CivilTime stamp, bool readOnly = false) {
    DirEntry entry;
    entry.name = std::move(name);
    entry.size = size;
    entry.attributes.archive = true;
    entry.attributes.readOnly = readOnly;
    entry.localStamp = stamp;
    return entry;
}

// Sets no size, and the expected lines show 0 for every directory.
DirEntry Directory(std::string name, CivilTime stamp, bool readOnly = false) {
    DirEntry entry;
    entry.name = std::move(name);
    entry.attributes.directory = true;
    entry.attributes.readOnly = readOnly;
    entry.localStamp = stamp;
    return entry;
}

// Fields not set here keep their defaults. The facts test relies on that: it expects the default
// style to show all facts.
TListingStyle StyleOf(TListingKind kind, std::string namePrefix = {}) {
    TListingStyle style;
    style.Kind = kind;
    style.NamePrefix = std::move(namePrefix);
    return style;
}

struct DetailedCase {
    const char* what;
    DirEntry entry;
    const char* line;
};

TEST(ListingFormat, DetailedLinesByteForByte) {
    const CivilTime march9{2007, 3, 9, 14, 5, 6};
    const CivilTime oldDay{2006, 12, 31, 23, 58, 0};
    // The size is right-aligned in 11 columns and never cut, so a 15-digit size pushes the name
    // four places to the right. The x letters depend on the extension alone, in either case: x.bat
    // gets them though it is a directory, and plain directories do not. Read-only takes away each
    // w and leaves the x letters.
    const DetailedCase cases[] = {
        {"file of this year", File("readme.txt", 1234, march9),
         "-rw-rw-rw-   1 ftp      ftp         1234 Mar 09 14:05 readme.txt\r\n"},
        {"directory of another year", Directory("old", oldDay),
         "drw-rw-rw-   1 ftp      ftp            0 Dec 31  2006 old\r\n"},
        {"read-only file", File("ro.txt", 7, march9, true),
         "-r--r--r--   1 ftp      ftp            7 Mar 09 14:05 ro.txt\r\n"},
        {"read-only directory", Directory("locked", march9, true),
         "dr--r--r--   1 ftp      ftp            0 Mar 09 14:05 locked\r\n"},
        {"program", File("setup.exe", 1, march9),
         "-rwxrwxrwx   1 ftp      ftp            1 Mar 09 14:05 setup.exe\r\n"},
        {"read-only program", File("SETUP.EXE", 1, march9, true),
         "-r-xr-xr-x   1 ftp      ftp            1 Mar 09 14:05 SETUP.EXE\r\n"},
        {"command file, mixed case", File("run.Com", 1, march9),
         "-rwxrwxrwx   1 ftp      ftp            1 Mar 09 14:05 run.Com\r\n"},
        {"batch directory", Directory("x.bat", march9),
         "drwxrwxrwx   1 ftp      ftp            0 Mar 09 14:05 x.bat\r\n"},
        {"extension only counts after the last dot", File("a.exe.txt", 1, march9),
         "-rw-rw-rw-   1 ftp      ftp            1 Mar 09 14:05 a.exe.txt\r\n"},
        {"over 32 bits, wider than the column", File("big", 123456789012345, march9),
         "-rw-rw-rw-   1 ftp      ftp  123456789012345 Mar 09 14:05 big\r\n"},
        {"over 4 GiB", File("huge", 12345678901, march9),
         "-rw-rw-rw-   1 ftp      ftp  12345678901 Mar 09 14:05 huge\r\n"},
        {"future date of this year", File("f", 0, {2007, 12, 31, 23, 59, 0}),
         "-rw-rw-rw-   1 ftp      ftp            0 Dec 31 23:59 f\r\n"},
        {"dot entries", Directory("..", march9),
         "drw-rw-rw-   1 ftp      ftp            0 Mar 09 14:05 ..\r\n"},
    };
    for (const auto& [what, entry, line] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(FormatDetailedEntry(entry, kThisYear), line);
    }
}

TEST(ListingFormat, FactsBeginWithTheTypeForFilesAndEachKindOfDirectory) {
    // The 678 milliseconds must not show: the create fact ends with whole seconds.
    const auto created = FileTimeFromCivil({2007, 1, 2, 3, 4, 5, 678});
    const auto modified = FileTimeFromCivil({2007, 3, 9, 13, 5, 7});
    const std::string times = "create=20070102030405;modify=20070309130507; ";
    struct Case {
        DirEntry entry;
        std::string facts;
    };
    // The names "." and ".." alone turn a directory into cdir or pdir. Read-only shortens perm for
    // a file from "fdrwa" to "rw" but changes nothing for a directory.
    std::vector<Case> cases = {
        {File("a.txt", 12345678901, {}),
         "type=file;size=12345678901;perm=fdrwa;" + times + "a.txt"},
        {File("ro", 3, {}, true), "type=file;size=3;perm=rw;" + times + "ro"},
        {Directory(".", {}), "type=cdir;size=0;perm=fdelcmp;" + times + "."},
        {Directory("..", {}), "type=pdir;size=0;perm=fdelcmp;" + times + ".."},
        {Directory("sub dir", {}, true), "type=dir;size=0;perm=fdelcmp;" + times + "sub dir"},
    };
    // The entry is taken by reference and not const, because both times are filled in here before
    // it is formatted.
    for (auto& [entry, facts] : cases) {
        SCOPED_TRACE(entry.name);
        entry.creationTime = created;
        entry.lastWriteTime = modified;
        EXPECT_EQ(FormatFactsEntry(entry, TMlstFacts::All()), facts);
        EXPECT_EQ(FormatListingLine(entry, StyleOf(TListingKind::lkFacts)), facts + "\r\n");
    }
}

// The facts OPTS MLST selected, always in serving order whatever order the client named them.
TEST(ListingFormat, FactsShownAreTheSelectedOnes) {
    DirEntry entry = File("a.txt", 5, {});
    entry.lastWriteTime = FileTimeFromCivil({2007, 3, 9, 13, 5, 7});
    // The blank before the name is written even when no fact is selected, since it marks where the
    // name begins. A selection may leave out the last semicolon.
    const std::pair<const char*, const char*> cases[] = {
        {"modify;type;", "type=file;modify=20070309130507; a.txt"},
        {"size", "size=5; a.txt"},
        {"", " a.txt"},
    };
    for (const auto& [selection, facts] : cases) {
        SCOPED_TRACE(selection);
        EXPECT_EQ(FormatFactsEntry(entry, ParseMlstFactSelection(selection)), facts);
    }
}

TEST(ListingFormat, NamesAreBareOrCarryTheClientsPath) {
    EXPECT_EQ(FormatListingLine(File("a b.txt", 5, {}), StyleOf(TListingKind::lkNames)),
              "a b.txt\r\n");
    EXPECT_EQ(FormatListingLine(Directory("sub", {}), StyleOf(TListingKind::lkNames)), "sub\r\n");
    // The prefix goes before the name exactly as given and no separator is added, so it has to end
    // with its own slash.
    EXPECT_EQ(FormatListingLine(File("f.txt", 5, {}), StyleOf(TListingKind::lkNames, "d/sub/")),
              "d/sub/f.txt\r\n");
}

// A host name may hold CR and LF (found by fuzzing): written as they are, they ended the line
// early and the rest of the name passed for an entry of its own, the folder "evil" here.
TEST(ListingFormat, LineEndsInANameShowAsQuestionMarks) {
    // Each CR or LF becomes one question mark, so the pair turns into two and the later single LF
    // into one. The rest of the name stays as it is.
    const DirEntry entry = File("a\r\ndrwxrwxrwx 1 ftp ftp 1 Mar 09 14:05 evil\nb", 5, {});
    const char* shown = "a??drwxrwxrwx 1 ftp ftp 1 Mar 09 14:05 evil?b";
    // Only the names line carries the prefix "d/", although the style holds it for all three
    // kinds. The empty stamp prints as January 1, 1601, with the year because it is not the
    // current one.
    const std::pair<TListingKind, std::string> cases[] = {
        {TListingKind::lkNames, std::string("d/") + shown + "\r\n"},
        {TListingKind::lkFacts, std::string("size=5; ") + shown + "\r\n"},
        {TListingKind::lkDetailed,
         std::string("-rw-rw-rw-   1 ftp      ftp            5 Jan 01  1601 ") + shown + "\r\n"},
    };
    for (const auto& [kind, line] : cases) {
        SCOPED_TRACE(static_cast<int>(kind));
        TListingStyle style = StyleOf(kind, "d/");
        style.Facts = ParseMlstFactSelection("size");
        style.CurrentYear = kThisYear;
        EXPECT_EQ(FormatListingLine(entry, style), line);
    }
}

} // namespace
