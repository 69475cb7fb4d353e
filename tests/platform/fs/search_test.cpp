/*
 * Searches a small prepared drive and checks which entries come back, in which order and with
 * which details. The fixture builds a new drive for each test, and FoundNames reduces a search to
 * its names for the table of patterns. The second test looks at whole entries instead: attributes,
 * sizes, times and the local stamp. It also requires Stat to agree with the search.
 */
#include "temp_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace dualserv::fs {
namespace {

using testing::ScopedEnv;
using testing::TempDrive;

class SearchTest : public ::testing::Test {
protected:
    SearchTest() {
        // "a", "A.TXT" and "b.txt" expose case folding in matching or sorting; the dotted names
        // are there for the hidden attribute.
        for (const char* name : {"b.txt", "a", "A.TXT", ".hidden", "readme", "!first", "ro.txt",
                                 "sub/x.dat", "sub/noext", "sub/.profile"}) {
            drive_.Write(name, "12345");
        }
        // create_directory makes no parents; "sub" exists already because the loop wrote files
        // into it.
        std::filesystem::create_directory(drive_.Root() / "sub" / "deeper");
        ::chmod((drive_.Root() / "ro.txt").c_str(), 0444);
    }

    std::vector<std::string> FoundNames(const std::string& pattern) {
        std::vector<std::string> names;
        // Keeps the order of the search, so comparing the result also checks the sorting.
        for (const DirEntry& entry : drive_.Files().FindFiles(pattern)) {
            names.push_back(entry.name);
        }
        return names;
    }

    TempDrive drive_;
};

TEST_F(SearchTest, PatternsSelectAndSortEntries) {
    using Names = std::vector<std::string>;
    // Names sort by byte value: "!" before ".", then capitals, then small letters. The root lists
    // no "." or "..", but a folder below it does.
    const Names root = {"!first", ".hidden", "A.TXT", "a", "b.txt", "readme", "ro.txt", "sub"};
    const Names sub = {".", "..", ".profile", "deeper", "noext", "x.dat"};
    // Wildcards count in the last name alone, so "C:\s*\*.*" finds nothing even though "sub" would
    // fit. A trailing separator leaves no name to look for. A missing folder, a file used as a
    // folder, an unmapped drive and a server path give an empty list instead of an exception.
    const std::vector<std::pair<std::string, Names>> cases = {
        {"C:\\*.*", root},
        {"C:\\*", root},
        {"C:\\..\\*.*", root},
        {"c:/*.*", root},
        {"C:\\sub\\*.*", sub},
        {"C:\\sub\\*", sub},
        {"C:\\sub\\deeper\\*.*", {".", ".."}},
        {"C:\\*.txt", {"b.txt", "ro.txt"}},
        {"C:\\*.TXT", {"A.TXT"}},
        {"C:\\?", {"a"}},
        {"C:\\sub\\?", {"."}},
        {"C:\\sub\\..\\b.txt", {"b.txt"}},
        {"C:\\sub", {"sub"}},
        {"C:\\SUB", {}},
        {"C:\\sub\\", {}},
        {"C:\\", {}},
        {"C:\\s*\\*.*", {}},
        {"C:\\su?\\x.dat", {}},
        {"C:\\missing\\*.*", {}},
        {"C:\\b.txt\\*.*", {}},
        {"D:\\*.*", {}},
        {"\\\\server\\share\\*.*", {}},
        {"C:\\*a*a*a*a*a*a*b", {}},
    };
    for (const auto& [pattern, expected] : cases) {
        SCOPED_TRACE("pattern: " + pattern);
        EXPECT_EQ(FoundNames(pattern), expected);
    }
}

TEST_F(SearchTest, EntriesCarryAttributesSizesAndTimes) {
    // The POSIX sign is reversed: UTC-1 is one hour east, so 14:05:07 UTC must appear as 15:05:07
    // in the local stamp.
    const ScopedEnv zone("TZ", "UTC-1");
    // 2007-03-09 14:05:07.1234567 UTC
    const FileTime written = FileTimeFromCivil({2007, 3, 9, 14, 5, 7, 123}) + 4567;
    // The first element is the access time, left as it is by UTIME_OMIT; the second sets the
    // modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, TimespecFromFileTime(written)};
    ASSERT_EQ(::utimensat(AT_FDCWD, (drive_.Root() / "b.txt").c_str(), times, 0), 0);
    // Beyond 32 bits: a size cut to 32 bits would come back as 1,073,741,824.
    const std::int64_t bigSize = 5'368'709'120; // 5 GiB, sparse
    drive_.Write("big.bin", "");
    std::filesystem::resize_file(drive_.Root() / "big.bin", bigSize);

    std::map<std::string, DirEntry> byName;
    for (DirEntry& entry : drive_.Files().FindFiles("C:\\*.*")) {
        byName[entry.name] = entry;
    }
    const DirEntry& file = byName.at("b.txt");
    EXPECT_EQ(file.attributes, (Attributes{.archive = true}));
    EXPECT_EQ(file.size, 5);
    EXPECT_EQ(file.lastWriteTime, written);
    EXPECT_GT(file.creationTime, 0);
    EXPECT_EQ(file.localStamp, (CivilTime{2007, 3, 9, 15, 5, 7, 0}));
    EXPECT_EQ(byName.at("big.bin").size, bigSize);
    EXPECT_EQ(byName.at("ro.txt").attributes, (Attributes{.readOnly = true, .archive = true}));
    EXPECT_EQ(byName.at(".hidden").attributes, (Attributes{.hidden = true, .archive = true}));
    EXPECT_EQ(byName.at("sub").attributes, (Attributes{.directory = true}));
    EXPECT_EQ(byName.at("sub").size, 0);

    std::map<std::string, DirEntry> inSub;
    for (DirEntry& entry : drive_.Files().FindFiles("C:\\sub\\*")) {
        inSub[entry.name] = entry;
    }
    // "." and ".." start with a dot but must not count as hidden, unlike ".profile".
    EXPECT_EQ(inSub.at(".").attributes, (Attributes{.directory = true}));
    EXPECT_EQ(inSub.at("..").attributes, (Attributes{.directory = true}));
    EXPECT_EQ(inSub.at(".profile").attributes, (Attributes{.hidden = true, .archive = true}));

    // A status query reports what the search reports.
    EXPECT_EQ(drive_.Files().Stat("C:\\b.txt"), file);
    // The root has no name of its own, so its entry carries an empty one.
    EXPECT_EQ(drive_.Files().Stat("C:\\")->name, "");
    EXPECT_TRUE(drive_.Files().Stat("C:\\")->attributes.directory);
}

} // namespace
} // namespace dualserv::fs
