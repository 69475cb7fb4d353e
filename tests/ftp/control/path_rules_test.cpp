// The path rules as plain functions: the directory rules, BuildFilePath, the confinement test and
// the display form, each over a table of client texts with the home directory C:\TEMP\.
#include "ftp/control/ctrl_socket.h"
#include "ftp/control/directory_rules.h"
#include "ftp/control/ftp_server.h"
#include "ftp/control/path_rules.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <optional>

namespace {

const TFtpString Home = "C:\\TEMP\\";
const TFtpCtrlOptions NoOptions;
const TFtpCtrlOptions CdupHome{ftpcoCdupHome};

struct DirectoryCase {
    const char* Name;
    TFtpString Current;
    TFtpCtrlOptions Options;
    TFtpString Requested;
    TFtpString Expected; // the new directory, or the message of the refusal
    bool Refused = false;
};

TEST(DirectoryRulesTest, NewDirectoryOrRefusal) {
    const DirectoryCase Cases[] = {
        {"relative name", Home, NoOptions, "sub", "C:\\TEMP\\sub\\"},
        {"display form sent back", Home, NoOptions, "\\C:\\TEMP\\sub", "C:\\TEMP\\sub\\"},
        {"equal to current", Home, NoOptions, Home, Home},
        {"empty stays", Home, NoOptions, "", Home},
        {"dot stays", Home, NoOptions, ".", Home},
        {"parent of home", Home, NoOptions, "..", "C:\\"},
        {"parent of sub", "C:\\TEMP\\sub\\", NoOptions, "..", Home},
        {"parent at drive root stays", "C:\\", NoOptions, "..", "C:\\"},
        {"dotdot inside a name is kept", Home, NoOptions, "sub\\..", "C:\\TEMP\\sub\\..\\"},
        {"parent of unsimplified", "C:\\TEMP\\sub\\..\\", NoOptions, "..", "C:\\TEMP\\sub\\"},
        {"dot notation relative", Home, NoOptions, "..\\x", MsgDotNotation, true},
        {"dot notation absolute", Home, NoOptions, "\\x\\.\\y", MsgDotNotation, true},
        {"absolute from drive root", Home, NoOptions, "\\x", "C:\\x\\"},
        {"drive letter, absolute", Home, NoOptions, "C:\\x\\y", "C:\\x\\y\\"},
        {"drive letter, lower case", Home, NoOptions, "c:sub", "c:\\TEMP\\sub\\"},
        {"other drive alone", Home, NoOptions, "D:", "D:\\"},
        {"this drive alone is its root", Home, NoOptions, "C:", "C:\\"},
        {"display form of the drive", Home, NoOptions, "\\C:", "C:\\"},
        {"other drive, absolute", Home, NoOptions, "D:\\x", "D:\\x\\"},
        {"other drive, relative", Home, NoOptions, "D:x", MsgNotRelativeToCurrent, true},
        {"colon in the rest", Home, NoOptions, "a:b:c", MsgInvalidDirectorySyntax, true},
        {"colon in a name", Home, NoOptions, "x:y\\z:w", MsgInvalidDirectorySyntax, true},
        {"UNC refused", Home, NoOptions, "\\\\srv\\share", MsgCannotAcceptUnc, true},
        {"UNC accepted", Home, {ftpcoAcceptUnc}, "\\\\srv\\share", "\\\\srv\\share\\"},
        {"UNC parent", "\\\\srv\\share\\dir\\", {ftpcoAcceptUnc}, "..", "\\\\srv\\share\\"},
        {"UNC parent at share stays",
         "\\\\srv\\share\\",
         {ftpcoAcceptUnc},
         "..",
         "\\\\srv\\share\\"},
        {"UNC relative",
         "\\\\srv\\share\\dir\\",
         {ftpcoAcceptUnc},
         "x",
         "\\\\srv\\share\\dir\\x\\"},
        {"home-relative root", Home, CdupHome, "\\", Home},
        {"home-relative name", Home, CdupHome, "\\sub", "C:\\TEMP\\sub\\"},
        {"home-relative dotdot kept", Home, CdupHome, "\\..", "C:\\TEMP\\..\\"},
        {"parent under CdupHome", Home, CdupHome, "..", "C:\\"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        if (Case.Refused) {
            try {
                NextDirectory(Case.Current, Home, Case.Options, Case.Requested);
                // Without this, a call that returns normally would let a refusal row pass.
                ADD_FAILURE() << "accepted";
            } catch (const EFtpCtrlSocketException& Failure) {
                EXPECT_STREQ(Failure.what(), Case.Expected.c_str());
            }
        } else {
            EXPECT_EQ(NextDirectory(Case.Current, Home, Case.Options, Case.Requested),
                      Case.Expected);
        }
    }
}

// A session with HomeDir C:\TEMP\ and its options, for the functions that read them.
class SessionPathTest : public ::testing::Test {
protected:
    // Changes the one shared Client in place, so the options stay until the next call;
    // IsPathAllowedWithCdupHome sets them once and then passes Client directly.
    TFtpCtrlSocket& Session(const TFtpCtrlOptions& Options) {
        Client.Options = Options;
        return Client;
    }

    // Declared before Client, which is built on it and so must be destroyed first.
    asio::io_context Io;
    TFtpCtrlSocket Client{Io};
};

TEST_F(SessionPathTest, SetDirectoryLeavesDirectoryAloneOnRefusal) {
    Client.SetDirectory("sub");
    EXPECT_EQ(Client.Directory(), "C:\\TEMP\\sub\\");
    EXPECT_THROW(Client.SetDirectory("..\\x"), EFtpCtrlSocketException);
    EXPECT_EQ(Client.Directory(), "C:\\TEMP\\sub\\");
}

struct FilePathCase {
    const char* Name;
    TFtpString Directory;
    TFtpCtrlOptions Options;
    TFtpString FileName; // backslashes, as BuildFilePath hands it on
    TFtpString Expected;
};

TEST_F(SessionPathTest, ResolveFilePath) {
    // Unlike NextDirectory this adds no closing backslash, keeps ..\x as it is, takes UNC names
    // without an option and writes the directory's own drive letter: c:x gives C:\TEMP\x. From a
    // UNC directory \f goes to the share's root, \\srv\share\f, or under CdupHome to C:\TEMP\f.
    const FilePathCase Cases[] = {
        {"relative", Home, NoOptions, "a.txt", "C:\\TEMP\\a.txt"},
        {"empty is the directory", Home, NoOptions, "", Home},
        {"drive root", Home, NoOptions, "\\a.txt", "C:\\a.txt"},
        {"home-relative", Home, CdupHome, "\\a.txt", "C:\\TEMP\\a.txt"},
        {"home-relative root", Home, CdupHome, "\\", Home},
        {"same drive, relative, lower case", Home, NoOptions, "c:x", "C:\\TEMP\\x"},
        {"other drive, absolute", Home, NoOptions, "D:\\x", "D:\\x"},
        {"other drive, absolute, CdupHome", Home, CdupHome, "D:\\x", "D:\\x"},
        {"dotdot kept", Home, NoOptions, "..\\x", "C:\\TEMP\\..\\x"},
        {"UNC name", Home, NoOptions, "\\\\srv\\share\\f", "\\\\srv\\share\\f"},
        {"in UNC directory", "\\\\srv\\share\\d\\", NoOptions, "f", "\\\\srv\\share\\d\\f"},
        {"UNC directory, absolute", "\\\\srv\\share\\d\\", NoOptions, "\\f", "\\\\srv\\share\\f"},
        {"UNC directory, home-relative", "\\\\srv\\share\\d\\", CdupHome, "\\f", "C:\\TEMP\\f"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(ResolveFilePath(Session(Case.Options), Case.Directory, Case.FileName),
                  Case.Expected);
    }
    try {
        // Home lies on C:, so there is no directory to complete D:x with. The refusal arrives as
        // an FtpServerException, where the directory rules throw EFtpCtrlSocketException.
        ResolveFilePath(Session(NoOptions), Home, "D:x");
        ADD_FAILURE() << "D:x resolved";
    } catch (const FtpServerException& Failure) {
        EXPECT_STREQ(Failure.what(), "No current dir for 'D:'");
    }
}

TEST_F(SessionPathTest, BuildFilePathTakesSlashesDisplayFormAndTheEvent) {
    TFtpServer Server(Io);
    EXPECT_EQ(Server.BuildFilePath(Client, Home, "sub/a.txt"), "C:\\TEMP\\sub\\a.txt");
    EXPECT_EQ(Server.BuildFilePath(Client, Home, "/C:/TEMP/a.txt"), "C:\\TEMP\\a.txt");

    TFtpString Seen;
    // A handler that fills NewFileName decides the result; one that leaves it alone lets the usual
    // rules go on, as /C:/x/y shows.
    Server.OnBuildFilePath = [&](TFtpServer&, TFtpCtrlSocket&, const std::string& Directory,
                                 const std::string& FileName, std::string& NewFileName) {
        Seen = Directory + "|" + FileName;
        if (FileName == "mapped")
            NewFileName = "C:\\elsewhere\\file";
    };
    EXPECT_EQ(Server.BuildFilePath(Client, Home, "mapped"), "C:\\elsewhere\\file");
    EXPECT_EQ(Server.BuildFilePath(Client, Home, "/C:/x/y"), "C:\\x\\y");
    // Seen holds the last call: the handler gets the name with backslashes and without the leading
    // slash, so it has to compare against C:\x\y and not /C:/x/y.
    EXPECT_EQ(Seen, "C:\\TEMP\\|C:\\x\\y");
}

struct AllowedCase {
    const char* Name;
    TFtpString Path;
    // Strict is the answer of the two-argument call, Lenient the one with true as third argument;
    // they differ only for home without its backslash.
    bool Strict;
    bool Lenient;
};

TEST_F(SessionPathTest, IsPathAllowedWithCdupHome) {
    // Dotdots are worked out before the comparison: C:\TEMP\sub\..\a is C:\TEMP\a and stays
    // inside, C:\TEMP\sub\..\..\x is C:\x and does not. An empty name is no level, so the .. in
    // C:\TEMP\\..\x leaves home. Case counts in names but not in the drive letter. The NUL row
    // gives its length, 18, because a plain literal would end at the NUL, and what precedes it,
    // C:\TEMP\a, is allowed by itself.
    const AllowedCase Cases[] = {
        {"home", Home, true, true},
        {"file in home", "C:\\TEMP\\a", true, true},
        {"subdirectory", "C:\\TEMP\\sub\\", true, true},
        {"slashes", "C:/TEMP/sub/a", true, true},
        {"drive letter in lower case", "c:\\TEMP\\a", true, true},
        {"home without backslash", "C:\\TEMP", false, true},
        {"back into home through dotdot", "C:\\TEMP\\sub\\..\\a", true, true},
        {"drive root", "C:\\", false, false},
        {"dotdot out", "C:\\TEMP\\..\\x", false, false},
        {"dotdot out from sub", "C:\\TEMP\\sub\\..\\..\\x", false, false},
        {"dotdot after an empty name", "C:\\TEMP\\\\..\\x", false, false},
        {"name differing in case", "C:\\temp\\a", false, false},
        {"home differing in case", "C:\\Temp\\", false, false},
        {"sibling extending the name", "C:\\TEMPX\\a", false, false},
        {"sibling extending, no backslash", "C:\\TEMPX", false, false},
        {"other drive", "D:\\TEMP\\a", false, false},
        {"UNC", "\\\\srv\\share\\TEMP\\a", false, false},
        {"no drive", "\\TEMP\\a", false, false},
        {"NUL byte", TFtpString("C:\\TEMP\\a\0\\..\\..\\x", 18), false, false},
    };
    Session(CdupHome);
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(IsPathAllowed(Client, Case.Path), Case.Strict);
        EXPECT_EQ(IsPathAllowed(Client, Case.Path, true), Case.Lenient);
    }
    EXPECT_TRUE(IsPathAllowed(Session(NoOptions), "C:\\"));
    // Without ftpcoCdupHome there is no confinement, so another drive passes even with these two
    // options set.
    EXPECT_TRUE(IsPathAllowed(Session({ftpcoCwdCheck, ftpcoHidePhysicalPath}), "D:\\x"));
}

struct DisplayCase {
    const char* Name;
    TFtpCtrlOptions Options;
    TFtpString Path;
    TFtpString Shown;
};

TEST_F(SessionPathTest, DisplayPath) {
    const TFtpCtrlOptions Hide{ftpcoCdupHome, ftpcoHidePhysicalPath};
    const DisplayCase Cases[] = {
        {"home", NoOptions, Home, "/C:/TEMP"},
        {"drive root", NoOptions, "C:\\", "/C:/"},
        {"file", NoOptions, "C:\\TEMP\\a.txt", "/C:/TEMP/a.txt"},
        {"UNC directory", NoOptions, "\\\\srv\\share\\dir\\", "//srv/share/dir"},
        {"hidden subdirectory", Hide, "C:\\TEMP\\sub\\", "/sub"},
        {"hidden home", Hide, Home, "/"},
        {"hidden file", Hide, "C:\\TEMP\\a.txt", "/a.txt"},
        {"hidden, outside home", Hide, "C:\\x\\", "/C:/x"},
        {"hidden, name differing in case", Hide, "C:\\temp\\x\\", "/C:/temp/x"},
        {"hiding without CdupHome", {ftpcoHidePhysicalPath}, "C:\\TEMP\\sub\\", "/C:/TEMP/sub"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(DisplayPath(Session(Case.Options), Case.Path), Case.Shown);
    }
}

} // namespace
