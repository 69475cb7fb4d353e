/*
 * Builds directory listings straight from a session and compares their text, with no data
 * connection in between. A test lays out files on the drive, starts the engine, logs in and calls
 * Build with a client's parameters and the kind of listing wanted. Listings of names are compared
 * whole; detailed and facts lines carry file times, so just the parts around the times are
 * checked. Refusals and missing names also come back as listing text.
 */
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
        // Client(0) is dereferenced unchecked, so a session must exist before Build is called. The
        // text is returned by value because the stream ends with the lambda.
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
        // getline removes only the line feed. Each element keeps its carriage return, which is why
        // the expected endings stop at \r, and every column stays in place.
        for (std::string Line; std::getline(In, Line);)
            Lines.push_back(Line);
        return Lines;
    }
};

TEST_F(Listing, LeadingOptionsAreIgnoredAndThoseWithAShowHiddenEntries) {
    Drive.Write("TEMP/.hidden", "h");
    Drive.Write("TEMP/shown", "s");
    Drive.Write("TEMP/sub/inner", "i");
    StartEngine();
    auto Client = LoggedIn();
    const std::string All = ".hidden\r\n.keep\r\nshown\r\nsub\r\n";
    const std::pair<const char*, std::string> Cases[] = {
        {"", "shown\r\nsub\r\n"},
        {"-la", All},
        {"-AL", All},
        {"-a", All},
        {"-l -a", All},
        {"-l", "shown\r\nsub\r\n"},
        {"-R", "shown\r\nsub\r\n"}, // not recursive
        {"-la sub", "sub/inner\r\n"},
    };
    for (const auto& [Params, Names] : Cases) {
        SCOPED_TRACE(Params);
        EXPECT_EQ(Build(Params, TListingKind::lkNames), Names);
    }
    // LIST keeps "." and ".." of a folder that has them; NLST leaves them out.
    const auto Detailed = Names(Build("-l sub", TListingKind::lkDetailed));
    // -l contains no a, yet both dot entries appear: hiding names with a leading dot does not
    // extend to them.
    ASSERT_EQ(Detailed.size(), 3u);
    EXPECT_TRUE(Detailed[0].ends_with(" .\r")) << Detailed[0];
    EXPECT_TRUE(Detailed[1].ends_with(" ..\r")) << Detailed[1];
    EXPECT_TRUE(Detailed[2].ends_with(" inner\r")) << Detailed[2];
}

TEST_F(Listing, AFolderListsItsContentsAFileOrPatternItsOwnLines) {
    Drive.Write("TEMP/sub/inner.txt", "12345");
    Drive.Write("TEMP/sub/deeper/f.txt", "f");
    Drive.Write("TEMP/a.txt", "a");
    Drive.Write("TEMP/b.log", "b");
    fs::create_directory(Host("TEMP/empty"));
    StartEngine();
    auto Client = LoggedIn();
    const std::pair<const char*, std::string> Cases[] = {
        // Names carry the path the client gave.
        {"sub", "sub/deeper\r\nsub/inner.txt\r\n"},
        {"sub\\", "sub/deeper\r\nsub/inner.txt\r\n"},
        {"sub/deeper", "sub/deeper/f.txt\r\n"},
        {"sub/deeper/f.txt", "sub/deeper/f.txt\r\n"},
        {"sub/*.txt", "sub/inner.txt\r\n"},
        {"/sub", "/sub/deeper\r\n/sub/inner.txt\r\n"},
        {"*.txt", "a.txt\r\n"},
        {"a.txt", "a.txt\r\n"},
        // An empty folder is an empty listing; a name that matches nothing is reported.
        {"empty", ""},
        {"*.none", "/C:/TEMP/*.none not found\r\n"},
        {"missing", "/C:/TEMP/missing not found\r\n"},
        {"missing\\", "/C:/TEMP/missing/*.* not found\r\n"},
        // A wildcard in a directory component matches nothing.
        {"s*\\inner.txt", "/C:/TEMP/s*/inner.txt not found\r\n"},
    };
    for (const auto& [Params, Names] : Cases) {
        SCOPED_TRACE(Params);
        EXPECT_EQ(Build(Params, TListingKind::lkNames), Names);
    }
    const auto Contents = Names(Build("sub", TListingKind::lkDetailed));
    ASSERT_EQ(Contents.size(), 4u);
    // The 41 characters end just before the date: 27 up to the second ftp, the size right-aligned
    // over the next 13, and a space.
    EXPECT_EQ(Contents[3].substr(0, 41), "-rw-rw-rw-   1 ftp      ftp            5 ");
    // The space before the name shows that a detailed line carries the bare name, where the names
    // kind gives sub/inner.txt.
    EXPECT_TRUE(Contents[3].ends_with(" inner.txt\r"));
    const auto Facts = Names(Build("sub", TListingKind::lkFacts));
    ASSERT_EQ(Facts.size(), 4u);
    EXPECT_TRUE(Facts[2].starts_with("type=dir;")) << Facts[2];
    EXPECT_TRUE(Facts[2].ends_with("; deeper\r")) << Facts[2];
    EXPECT_EQ(Names(Build("empty", TListingKind::lkFacts)).size(), 2u); // "." and ".."
    const std::string Detailed = Build("sub\\inner.txt", TListingKind::lkDetailed);
    EXPECT_EQ(Detailed.substr(0, 41), "-rw-rw-rw-   1 ftp      ftp            5 ");
    EXPECT_EQ(Detailed.substr(Detailed.size() - 11), "inner.txt\r\n");
}

TEST_F(Listing, ConfinementStrictForContentsLenientForTheHomeByName) {
    // elsewhere lies beside the home directory TEMP, so reaching it takes a .. out of the home.
    // The refusals repeat the path with its .. still in place.
    Drive.Write("elsewhere/secret", "s");
    Drive.Write("TEMP/in.txt", "i");
    StartEngine();
    auto Client = LoggedIn();
    const std::pair<const char*, std::string> Cases[] = {
        {"../elsewhere/", "/C:/TEMP/../elsewhere/*.* Permission denied\r\n"},
        {"../elsewhere", "/C:/TEMP/../elsewhere Permission denied\r\n"},
        {"-a ../elsewhere", "/C:/TEMP/../elsewhere Permission denied\r\n"},
        {"../elsewhere/secret", "/C:/TEMP/../elsewhere/secret Permission denied\r\n"},
        {"..", "/C:/TEMP/.. Permission denied\r\n"},
        {"/C:/", "/C:/*.* Permission denied\r\n"},
        // The home directory named without its separator lists its contents.
        {"../TEMP", "../TEMP/in.txt\r\n"},
    };
    for (const auto& [Params, Names] : Cases) {
        SCOPED_TRACE(Params);
        EXPECT_EQ(Build(Params, TListingKind::lkNames), Names);
    }
}

TEST_F(Listing, FactsOfDotEntriesAndOfOneEntry) {
    Drive.Write("TEMP/sub/f.txt", "123");
    StartEngine();
    auto Client = LoggedIn();
    // The prefixes stop inside the word create because the time behind it varies. For the file, 10
    // characters of type, 7 of size and 11 of perm make 28, plus cr.
    const auto Lines = Names(Build("sub/", TListingKind::lkFacts));
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines[0].substr(0, 31), "type=cdir;size=0;perm=fdelcmp;c");
    EXPECT_EQ(Lines[1].substr(0, 31), "type=pdir;size=0;perm=fdelcmp;c");
    EXPECT_EQ(Lines[2].substr(0, 30), "type=file;size=3;perm=fdrwa;cr");
    EXPECT_EQ(Lines[2].substr(Lines[2].size() - 8), "; f.txt\r");

    const std::string Mlst = Client->Command("MLST sub/f.txt");
    // MLST frames the same facts line: one leading space, and the carriage return that Names left
    // on it is cut off so that the line end is not doubled.
    EXPECT_EQ(Mlst, "250-Listing sub/f.txt\r\n " + Lines[2].substr(0, Lines[2].size() - 1) +
                        "\r\n250 END");
    EXPECT_EQ(Client->Command("MLST none"), "550 'none': no such file or directory.");
    EXPECT_EQ(Client->Command("MLST ../x"), "550 Access denied");
    // No argument: the first entry of the current directory.
    EXPECT_EQ(Client->Command("CWD sub").substr(0, 3), "250");
    const std::string First = "250-Listing *.*\r\n type=cdir;size=0;perm=fdelcmp;create=";
    EXPECT_EQ(Client->Command("MLST").substr(0, First.size()), First);
}

TEST_F(Listing, FileOverFourGiBShowsItsFullSize) {
    std::ofstream(Host("TEMP/big")).close();
    // 12345678901 is above 4294967296, so a size cut to 32 bits would show as 3755744309, which is
    // 12345678901 minus twice 4294967296.
    fs::resize_file(Host("TEMP/big"), 12345678901); // sparse
    StartEngine();
    auto Client = LoggedIn();
    EXPECT_EQ(Build("big", TListingKind::lkDetailed).substr(0, 41),
              "-rw-rw-rw-   1 ftp      ftp  12345678901 ");
    EXPECT_EQ(Build("big", TListingKind::lkFacts).substr(0, 32),
              "type=file;size=12345678901;perm=");
}

} // namespace
} // namespace ftptest
