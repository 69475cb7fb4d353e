// CWD, CDUP, PWD, XPWD, MKD and RMD over loopback against a real drive root: replies byte for
// byte, what changed on disk, and the events around them.
#include "engine_fixture.h"
#include "platform/fs/file_system.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

namespace {

namespace stdfs = std::filesystem;
using Exchange = std::vector<std::pair<std::string, std::string>>; // command line, reply

// A server whose drive C: is a temporary folder holding TEMP\ (the home), TEMP\sub\ with a file,
// TEMP\a.txt and, beside the home, temp\ that differs from it only in case.
class DirectoryCommandsTest : public ftptest::EngineTest {
protected:
    void SetUp() override {
        std::string Template = (stdfs::temp_directory_path() / "dualserv-dirs-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so Template holds the real
        // folder afterwards. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_NE(::mkdtemp(Template.data()), nullptr);
        Base = Template;
        stdfs::create_directories(Home() / "sub");
        // TEMP and temp are two folders only on a case-sensitive file system; the confinement test
        // relies on that.
        stdfs::create_directories(Base / "C" / "temp");
        std::ofstream(Home() / "a.txt") << "a";
        std::ofstream(Home() / "sub" / "inner.txt") << "inner";
        // Only C is mapped. D: has no folder behind it, which the tests use for a drive that can
        // be named but not written to.
        Server->SetFiles(
            std::make_shared<dualserv::fs::FileSystem>(dualserv::fs::DriveMap{{'C', Base / "C"}}));
        // The handler installed here leaves HomeDir alone, so sessions start in the server's own
        // default, which the replies show as C:/TEMP.
        AcceptSecret();
    }

    void TearDown() override {
        // The engine stops first, so that no session is still working in the folder when it is
        // deleted.
        EngineTest::TearDown();
        stdfs::remove_all(Base);
    }

    stdfs::path Home() const { return Base / "C" / "TEMP"; }

    // Options go in before the engine starts, so the login is already made under them. The client
    // returned is logged in as alice.
    std::unique_ptr<ftptest::FtpTestClient> Start(TFtpsOptions Options) {
        Server->Options = std::move(Options);
        StartEngine();
        return LoggedIn();
    }

    // Sends the lines one after another in one session, so each reply depends on the directory
    // left by the lines before it. A mismatch does not stop the run; when several lines fail, look
    // at the first.
    static void Expect(ftptest::FtpTestClient& Client, const Exchange& Lines) {
        for (const auto& [Command, Reply] : Lines) {
            SCOPED_TRACE(Command);
            EXPECT_EQ(Client.Command(Command), Reply);
        }
    }

    stdfs::path Base;
};

// Without ftpsCwdCheck a change is judged by its syntax alone: TEMP/missing is accepted though it
// is not on disk, and so is D:, which is not mapped. Refused lines leave the directory as it was,
// which the second PWD shows, and CDUP at the drive root stays there.
TEST_F(DirectoryCommandsTest, ChangeDirectoryWithoutOptions) {
    auto Client = Start({});
    Expect(*Client,
           {
               {"PWD", "257 \"/C:/TEMP\" is current directory."},
               {"CWD sub", "250 CWD command successful. \"/C:/TEMP/sub\" is current directory."},
               {"XPWD", "257 \"/C:/TEMP/sub\" is current directory."},
               {"CDUP", "250 CWD command successful. \"/C:/TEMP\" is current directory."},
               {"CWD /C:/TEMP/sub", "250 CWD command successful. \"/C:/TEMP/sub\" is current "
                                    "directory."},
               {"CWD", "250 CWD command successful. \"/C:/TEMP/sub\" is current directory."},
               {"CWD ..\\x", "550 CWD failed. Cannot accept relative path using dot notation"},
               {"CWD ../x", "550 CWD failed. Cannot accept relative path using dot notation"},
               {"CWD D:x", "550 CWD failed. Cannot accept path not relative to current directory"},
               {"CWD a:b:c", "550 CWD failed. Invalid directory name syntax"},
               {"CWD \\\\srv\\share", "550 CWD failed. Cannot accept UNC path"},
               {"CWD //srv/share", "550 CWD failed. Cannot accept UNC path"},
               {"PWD", "257 \"/C:/TEMP/sub\" is current directory."},
               {"CWD /", "250 CWD command successful. \"/C:/\" is current directory."},
               {"CDUP", "250 CWD command successful. \"/C:/\" is current directory."},
               {"CWD TEMP/missing", "250 CWD command successful. \"/C:/TEMP/missing\" is current "
                                    "directory."},
               {"CWD D:", "250 CWD command successful. \"/D:/\" is current directory."},
           });
}

// ftpsCdupHome keeps the session inside its home and makes "/" mean the home, so "CWD /sub" leads
// to /C:/TEMP/sub while "CWD /C:/" is refused. ftpsCwdCheck adds the test that the directory
// exists. The two refusals read differently: "No permission" comes from the confinement, "Failed
// to change directory" from the disk.
TEST_F(DirectoryCommandsTest, ConfinedAndChecked) {
    auto Client = Start({ftpsCdupHome, ftpsCwdCheck});
    Expect(*Client,
           {
               {"CDUP", "550 CWD failed. No permission"},
               {"PWD", "257 \"/C:/TEMP\" is current directory."},
               {"CWD /", "250 CWD command successful. \"/C:/TEMP\" is current directory."},
               {"CWD /sub", "250 CWD command successful. \"/C:/TEMP/sub\" is current directory."},
               {"CWD \\..", "550 CWD failed. No permission"},
               {"CWD /C:/", "550 CWD failed. No permission"},
               {"CWD missing", "550 CWD Failed to change directory to /C:/TEMP/sub/missing"},
               {"PWD", "257 \"/C:/TEMP/sub\" is current directory."},
               {"CDUP", "250 CWD command successful. \"/C:/TEMP\" is current directory."},
               // A sibling differing only in case is another directory, outside home.
               {"CWD /C:/temp", "550 CWD failed. No permission"},
               {"CWD C:\\Temp\\", "550 CWD failed. No permission"},
               // An unsimplified directory that the rules would not accept again is restored
               // after a refused change all the same.
               {"CWD sub\\..", "250 CWD command successful. \"/C:/TEMP/sub/..\" is current "
                               "directory."},
               {"CWD missing", "550 CWD Failed to change directory to /C:/TEMP/sub/../missing"},
               {"PWD", "257 \"/C:/TEMP/sub/..\" is current directory."},
               {"MKD ..\\escaped", "550 '/C:/TEMP/sub/../../escaped': can't create directory."},
               {"MKD D:\\x", "550 '/D:/x': can't create directory."},
               {"RMD /C:/temp", "500 Cannot remove directory."},
           });
    // The refused path /C:/TEMP/sub/../../escaped climbs from sub to TEMP and then to the drive
    // root, so a folder made by mistake would appear here, beside the home.
    EXPECT_FALSE(stdfs::exists(Base / "C" / "escaped"));
    // temp is empty, so RMD would have succeeded on disk; that it still exists shows the refusal
    // came from the rules.
    EXPECT_TRUE(stdfs::exists(Base / "C" / "temp"));
}

// With ftpsHidePhysicalPath the replies name paths as seen from the home: "/sub/new" is
// C:\TEMP\sub\new. Paths sent by the client are read the same way, so RMD takes the name that MKD
// reported.
TEST_F(DirectoryCommandsTest, HiddenPhysicalPath) {
    auto Client = Start({ftpsCdupHome, ftpsHidePhysicalPath});
    Expect(*Client, {
                        {"PWD", "257 \"/\" is current directory."},
                        {"CWD sub", "250 CWD command successful. \"/sub\" is current directory."},
                        {"MKD new", "257 '/sub/new': directory created."},
                        {"RMD /sub/new", "250 '/sub/new': directory removed."},
                        {"CWD /", "250 CWD command successful. \"/\" is current directory."},
                    });
}

// The order of the lines matters. "RMD new" fails first because new/two is still inside, works
// once XRMD has removed that, and then finds no such directory. MKD makes one level only, so x/y/z
// fails for want of x/y. "D:x" is relative to a drive that has no current directory, which MKD
// answers with 550 and RMD with 501.
TEST_F(DirectoryCommandsTest, MakeAndRemoveDirectories) {
    auto Client = Start({});
    Expect(*Client, {
                        {"MKD", "501 Syntax error in parameter."},
                        {"MKD new", "257 '/C:/TEMP/new': directory created."},
                        {"MKD new", "550 '/C:/TEMP/new': file or directory already exists."},
                        {"MKD a.txt", "550 '/C:/TEMP/a.txt': file or directory already exists."},
                        {"MKD x/y/z", "550 '/C:/TEMP/x/y/z': can't create directory."},
                        {"MKD D:x", "550 'No current dir for 'D:'': can't create directory."},
                        {"XMKD new/two", "257 '/C:/TEMP/new/two': directory created."},
                        {"RMD", "501 Syntax error in parameter."},
                        {"RMD sub", "550 '/C:/TEMP/sub': can't remove directory."},
                        {"RMD new", "550 '/C:/TEMP/new': can't remove directory."},
                        {"XRMD new/two", "250 '/C:/TEMP/new/two': directory removed."},
                        {"RMD /C:/TEMP/new", "250 '/C:/TEMP/new': directory removed."},
                        {"RMD new", "550 '/C:/TEMP/new': no such directory."},
                        {"RMD a.txt", "550 '/C:/TEMP/a.txt': no such directory."},
                        {"RMD D:x", "501 No current dir for 'D:'"},
                    });
    EXPECT_FALSE(stdfs::exists(Home() / "new"));
    EXPECT_TRUE(stdfs::exists(Home() / "sub" / "inner.txt"));
    EXPECT_TRUE(stdfs::exists(Home() / "a.txt"));
}

// A control character anywhere in a line, also one left after the Telnet commands are dropped,
// refuses the whole line unechoed: no folder gets a CR or a NUL in its name, USER does not log
// the session out, and no reply line is broken by an echoed CR.
TEST_F(DirectoryCommandsTest, ALineWithAControlCharacterIsRefusedAndNotRun) {
    using namespace std::string_view_literals;
    auto Client = Start({});
    // The sv suffix keeps the length of the literal, so a NUL inside or at the end is really sent;
    // a plain C string would stop before it. In the last line the \xff pair shrinks to one byte
    // and \x01 is what gets it refused.
    for (const std::string_view Line :
         {"MKD made\rhidden"sv, "MKD made\r"sv,      "MKD made\0x"sv,    "MKD made\tx"sv,
          "MKD made\x7f"sv,     "MKD \x1b[1mmade"sv, "MKD\tmade"sv,      "CWD sub\r"sv,
          "CWD sub\0"sv,        "CWD\tsub"sv,        "CWD sub\x7f"sv,    "USER bob\r"sv,
          "USER bob\0"sv,       "USER\tbob"sv,       "USER bob\x7f"sv,   "RETR a.txt\r"sv,
          "RETR a.txt\0"sv,     "RETR\ta.txt"sv,     "RETR a.txt\x7f"sv, "NOOP echo\rme"sv,
          "NOOP \xff\xff\x01"sv}) {
        // PrintToString shows control characters as escapes, so the trace of a failed line stays
        // readable.
        SCOPED_TRACE(::testing::PrintToString(std::string(Line)));
        EXPECT_EQ(Client->Command(Line), "501 Control characters are not allowed in commands.");
    }
    // One reply proves two things: the USER lines did not end the login, and the CWD lines did not
    // leave the home.
    EXPECT_EQ(Client->Command("PWD"), "257 \"/C:/TEMP\" is current directory.");
    std::vector<std::string> Entries;
    for (const auto& Entry : stdfs::directory_iterator(Home()))
        Entries.push_back(Entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared.
    std::sort(Entries.begin(), Entries.end());
    EXPECT_EQ(Entries, (std::vector<std::string>{"a.txt", "sub"}));
}

TEST_F(DirectoryCommandsTest, LoginNeeded) {
    Server->Options = {};
    StartEngine();
    // Start would log in, so this test sets the options itself and stops at the greeting.
    auto Client = Greeted();
    for (const char* Command :
         {"CWD sub", "CDUP", "PWD", "XPWD", "MKD x", "XMKD x", "RMD sub", "XRMD sub"}) {
        SCOPED_TRACE(Command);
        EXPECT_EQ(Client->Command(Command), "530 Please login with USER and PASS.");
    }
    EXPECT_FALSE(stdfs::exists(Home() / "x"));
}

TEST_F(DirectoryCommandsTest, EventsDecideAndSeeEveryAccess) {
    // Allowed arrives holding the verdict of the engine's own rules, and the handler may turn it
    // either way. It is logged before it is overwritten, so the log shows the rules and the
    // replies show the handler.
    Server->OnChangeDirectory = [this](TFtpServer&, TFtpCtrlSocket&, const TFtpString& Directory,
                                       bool& Allowed) {
        Events.Add("change " + Directory + (Allowed ? " allowed" : " refused"));
        Allowed = Directory != "C:\\TEMP\\sub\\"; // veto sub, let C:\ pass
    };
    Server->OnMakeDirectory = [](TFtpServer&, TFtpCtrlSocket&, const TFtpString& Directory,
                                 bool& Allowed) { Allowed = Directory != "C:\\TEMP\\vetoed"; };
    // The handler may also replace the path: "RMD alias" removes made, and the reply names made.
    Server->OnValidateRmd = [](TFtpServer&, TFtpCtrlSocket&, TFtpString& Path, bool&) {
        if (Path == "C:\\TEMP\\alias")
            Path = "C:\\TEMP\\made";
    };
    Server->OnEnterSecurityContext = [this](TFtpServer&, TFtpCtrlSocket&) { Events.Add("enter"); };
    Server->OnLeaveSecurityContext = [this](TFtpServer&, TFtpCtrlSocket&) { Events.Add("leave"); };
    auto Client = Start({ftpsCdupHome});
    // Under ftpsCdupHome the rules would allow sub and refuse the drive root; the handler reverses
    // both. "CWD /" then returns to the home, so the relative names after it fall under C:\TEMP
    // again.
    Expect(*Client, {
                        {"CWD sub", "550 CWD failed. No permission"},
                        {"CDUP", "250 CWD command successful. \"/C:/\" is current directory."},
                        {"CWD /", "250 CWD command successful. \"/C:/TEMP\" is current directory."},
                        {"MKD vetoed", "550 '/C:/TEMP/vetoed': can't create directory."},
                        {"MKD made", "257 '/C:/TEMP/made': directory created."},
                        {"RMD alias", "250 '/C:/TEMP/made': directory removed."},
                    });
    EXPECT_FALSE(stdfs::exists(Home() / "vetoed"));
    EXPECT_FALSE(stdfs::exists(Home() / "made"));
    // Enter and leave come in pairs around each access that was let through. The vetoed CWD and
    // the vetoed MKD add no pair, while the accepted changes do so even though ftpsCwdCheck is not
    // set.
    const std::vector<std::string> Expected = {
        "change C:\\TEMP\\sub\\ allowed", // vetoed: no file-system access
        "change C:\\ refused",
        "enter",
        "leave", // allowed by the handler
        "change C:\\TEMP\\ allowed",
        "enter",
        "leave", //
        "enter",
        "leave", // MKD made
        "enter",
        "leave", // RMD alias
    };
    EXPECT_EQ(Events.Snapshot(), Expected);
}

// Calls InSecurityContext directly on the test thread; the io_context is never run and no
// connection is made.
TEST(SecurityContextTest, LeaveFiresAlsoWhenTheAccessThrows) {
    asio::io_context Io;
    TFtpServer Server(Io);
    TFtpCtrlSocket Client(Io);
    std::vector<std::string> Seen;
    Server.OnEnterSecurityContext = [&](TFtpServer&, TFtpCtrlSocket&) { Seen.push_back("enter"); };
    Server.OnLeaveSecurityContext = [&](TFtpServer&, TFtpCtrlSocket&) { Seen.push_back("leave"); };

    // The result of the access is handed back to the caller, here 7, after the leave event has
    // fired.
    EXPECT_EQ(Server.InSecurityContext(Client,
                                       [&] {
                                           Seen.push_back("access");
                                           return 7;
                                       }),
              7);
    // The exception reaches the caller unchanged in type, but only after leave, which is why the
    // log ends with "leave" and not with "failing access".
    EXPECT_THROW(Server.InSecurityContext(Client,
                                          [&] {
                                              Seen.push_back("failing access");
                                              throw std::runtime_error("disk gone");
                                          }),
                 std::runtime_error);
    EXPECT_EQ(Seen, (std::vector<std::string>{"enter", "access", "leave", "enter", "failing access",
                                              "leave"}));
}

} // namespace
