#include "files_fixture.h"
#include "ftp/files/listing_format.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ftptest {
namespace {

namespace fs = std::filesystem;

class Listing : public FilesEngineTest {
protected:
    // The listing text of Params for the one logged-in session, built on the engine thread.
    std::string Build(const std::string& Params, TListingKind Kind) {
        return Engine.OnEngine([&] {
            std::ostringstream Text;
            Server->BuildDirectoryListing(*Server->Client(0), Params, Kind, Text);
            return Text.str();
        });
    }

    // Drops the date columns, which depend on the files' times: "perm size name".
    static std::vector<std::string> Names(const std::string& Text) {
        std::vector<std::string> Lines;
        std::istringstream In(Text);
        for (std::string Line; std::getline(In, Line);)
            Lines.push_back(Line);
        return Lines;
    }
};

TEST_F(Listing, HiddenEntriesOnlyWithTheTwoOptionSpellings) {
    Drive.Write("TEMP/.hidden", "h");
    Drive.Write("TEMP/shown", "s");
    StartEngine();
    auto Client = LoggedIn();
    EXPECT_EQ(Build("", TListingKind::lkNames), ".\r\n..\r\nshown\r\n");
    EXPECT_EQ(Build("-la", TListingKind::lkNames), ".\r\n..\r\n.hidden\r\n.keep\r\nshown\r\n");
    EXPECT_EQ(Build("-AL", TListingKind::lkNames), ".\r\n..\r\n.hidden\r\n.keep\r\nshown\r\n");
    // Any other option text is a name.
    EXPECT_EQ(Build("-l", TListingKind::lkNames), "/C:/TEMP/-l not found\r\n");
}

TEST_F(Listing, NameWithoutSeparatorIsTheEntryWithOneItsContents) {
    Drive.Write("TEMP/sub/inner.txt", "12345");
    Drive.Write("TEMP/a.txt", "a");
    Drive.Write("TEMP/b.log", "b");
    StartEngine();
    auto Client = LoggedIn();
    EXPECT_EQ(Build("sub", TListingKind::lkNames), "sub\r\n");
    EXPECT_EQ(Build("sub\\", TListingKind::lkNames), ".\r\n..\r\ninner.txt\r\n");
    EXPECT_EQ(Build("*.txt", TListingKind::lkNames), "a.txt\r\n");
    EXPECT_EQ(Build("*.none", TListingKind::lkNames), "/C:/TEMP/*.none not found\r\n");
    EXPECT_EQ(Build("missing\\", TListingKind::lkNames), "/C:/TEMP/missing/*.* not found\r\n");
    // A wildcard in a directory component matches nothing.
    EXPECT_EQ(Build("s*\\inner.txt", TListingKind::lkNames), "/C:/TEMP/s*/inner.txt not found\r\n");
    const std::string Detailed = Build("sub\\inner.txt", TListingKind::lkDetailed);
    EXPECT_EQ(Detailed.substr(0, 41), "-rw-rw-rw-   1 ftp      ftp            5 ");
    EXPECT_EQ(Detailed.substr(Detailed.size() - 11), "inner.txt\r\n");
}

TEST_F(Listing, ConfinementStrictForContentsLenientForTheHomeEntry) {
    Drive.Write("elsewhere/secret", "s");
    StartEngine();
    auto Client = LoggedIn();
    EXPECT_EQ(Build("../elsewhere/", TListingKind::lkNames),
              "/C:/TEMP/../elsewhere/*.* Permission denied\r\n");
    EXPECT_EQ(Build("../elsewhere/secret", TListingKind::lkNames),
              "/C:/TEMP/../elsewhere/secret Permission denied\r\n");
    // The home directory named without its separator is its own single entry.
    EXPECT_EQ(Build("../TEMP", TListingKind::lkNames), "TEMP\r\n");
}

TEST_F(Listing, FactsOfDotEntriesAndOfOneEntry) {
    Drive.Write("TEMP/sub/f.txt", "123");
    StartEngine();
    auto Client = LoggedIn();
    const auto Lines = Names(Build("sub/", TListingKind::lkFacts));
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines[0].substr(0, 31), "size=0;type=cdir;perm=fdelcmp;c");
    EXPECT_EQ(Lines[1].substr(0, 31), "size=0;type=pdir;perm=fdelcmp;c");
    EXPECT_EQ(Lines[2].substr(0, 30), "size=3;type=file;perm=fdrwa;cr");
    EXPECT_EQ(Lines[2].substr(Lines[2].size() - 8), "; f.txt\r");

    const std::string Mlst = Client->Command("MLST sub/f.txt");
    EXPECT_EQ(Mlst, "250-Listing sub/f.txt\r\n " + Lines[2].substr(0, Lines[2].size() - 1) +
                        "\r\n250 END");
    EXPECT_EQ(Client->Command("MLST none"), "550 'none': no such file or directory.");
    EXPECT_EQ(Client->Command("MLST ../x"), "550 Access denied");
    // No argument: the first entry of the current directory.
    EXPECT_EQ(Client->Command("CWD sub").substr(0, 3), "250");
    const std::string First = "250-Listing *.*\r\n size=0;type=cdir;perm=fdelcmp;create=";
    EXPECT_EQ(Client->Command("MLST").substr(0, First.size()), First);
}

TEST_F(Listing, FileOverFourGiBShowsItsFullSize) {
    std::ofstream(Host("TEMP/big")).close();
    fs::resize_file(Host("TEMP/big"), 12345678901); // sparse
    StartEngine();
    auto Client = LoggedIn();
    EXPECT_EQ(Build("big", TListingKind::lkDetailed).substr(0, 41),
              "-rw-rw-rw-   1 ftp      ftp  12345678901 ");
    EXPECT_EQ(Build("big", TListingKind::lkFacts).substr(0, 22), "size=12345678901;type=");
}

} // namespace
} // namespace ftptest
