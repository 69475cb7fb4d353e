/*
 * Runs an engine with drive C: on a temporary folder and compares its replies to file commands as
 * whole strings. Each test sets up its files and handlers, then calls StartEngine, and only then
 * connects a client. Handlers write to the shared Events list while commands run, and a test reads
 * it back with Snapshot once the replies are in. Where a command changes the disk, the host folder
 * is checked too, because a reply alone does not prove that a file moved or went away.
 */
#include "files_fixture.h"

#include <filesystem>
#include <fstream>

namespace ftptest {
namespace {

namespace fs = std::filesystem;

using FileCommands = FilesEngineTest;

TEST_F(FileCommands, AllNeedALogin) {
    StartEngine();
    auto Client = Greeted();
    // The login check has to come before anything a command does for itself. RNTO has no RNFR
    // ahead of it here, yet the answer is still 530 and not a complaint about the missing source,
    // and FEAT and OPTS get no exemption.
    for (const char* Command : {"DELE a", "SIZE a", "RNFR a", "RNTO b", "MDTM a", "MFMT a", "MD5 a",
                                "FEAT", "LIST", "NLST", "MLSD", "MLST a", "OPTS UTF8 ON"}) {
        SCOPED_TRACE(Command);
        EXPECT_EQ(Client->Command(Command), "530 Please login with USER and PASS.");
    }
}

// The MLST line stars the facts this session has selected: all of them until OPTS MLST.
std::string Features(const std::string& MlstFacts) {
    // A multi-line reply opens with "211-" and ends at the line that starts with "211" and a
    // blank. The lines between are indented by two blanks, so none of them can pass for that last
    // one. The text has no final line end, like the one-line replies in these tests.
    return "211-Extensions supported:\r\n"
           "  SIZE\r\n"
           "  REST STREAM\r\n"
           "  MDTM\r\n"
           "  MDTM YYYYMMDDHHMMSS[+-TZ] filename\r\n"
           "  MLST " +
           MlstFacts +
           "\r\n"
           "  MFMT\r\n"
           "  MD5\r\n"
           "  EPSV\r\n"
           "  EPRT\r\n"
           "  UTF8\r\n"
           "211 END";
}

TEST_F(FileCommands, FeatureListExactlyAndWithAnArgument) {
    StartEngine();
    auto Client = LoggedIn();
    const std::string Default = Features("type*;size*;perm*;create*;modify*;");
    EXPECT_EQ(Client->Command("FEAT"), Default);
    EXPECT_EQ(Client->Command("FEAT whatever"), Default);
    // The client names size before type, but the answer keeps the serving order. FEAT then goes on
    // listing all five facts and only drops the stars of the three left out, so the selection must
    // live in the session.
    EXPECT_EQ(Client->Command("OPTS MLST size;type;"), "200 MLST OPTS type;size;");
    EXPECT_EQ(Client->Command("FEAT"), Features("type*;size*;perm;create;modify;"));
}

TEST_F(FileCommands, OptsRepliesByteForByte) {
    StartEngine();
    auto Client = LoggedIn();
    // OPTS takes its words in either case, and UTF8 without a value counts as ON. Unknown facts
    // are dropped without an error; when none remains the reply is the bare "200 MLST OPTS" with
    // no blank after it.
    ExpectReplies(*Client, {
                               {"OPTS UTF8 ON", "200 UTF8 mode enabled"},
                               {"opts utf8 on", "200 UTF8 mode enabled"},
                               {"OPTS UTF8", "200 UTF8 mode enabled"},
                               {"OPTS UTF8 OFF", "501 UTF8 cannot be switched off"},
                               {"OPTS MLST type;", "200 MLST OPTS type;"},
                               {"OPTS mlst Perm;unknown;", "200 MLST OPTS perm;"},
                               {"OPTS MLST unknown;", "200 MLST OPTS"},
                               {"OPTS MODE Z", "501 OPTS MODE not understood"},
                               {"OPTS", "501 Missing argument for OPTS"},
                           });
}

TEST_F(FileCommands, DeleteSizeAndTheirRefusals) {
    Drive.Write("TEMP/a.txt", "hello");
    Drive.Write("TEMP/sub/inner.txt", "x");
    Drive.Write("outside.txt", "keep");
    RecordDigests();
    StartEngine();
    auto Client = LoggedIn();
    // The rows run in order on one session: the second DELE a.txt fails because the first one
    // worked. SIZE takes a pattern, so "*.txt" finds a.txt and gives its 5 bytes, while a folder
    // counts as not found. A path that climbs above the home folder gets 501 from SIZE but 550
    // from DELE.
    ExpectReplies(*Client, {
                               {"SIZE a.txt", "213 5"},
                               {"SIZE /a.txt", "213 5"},
                               {"SIZE sub", "550 Command failed: File not found."},
                               {"SIZE sub/inner.txt", "213 1"},
                               {"SIZE *.txt", "213 5"},
                               {"SIZE none", "550 Command failed: File not found."},
                               {"SIZE", "501 Syntax error in parameter."},
                               {"SIZE ../outside.txt", "501 Permission Denied"},
                               {"DELE ../outside.txt", "550 Cannot delete."},
                               {"DELE", "501 Syntax error in parameter."},
                               {"DELE sub", "550 '/C:/TEMP/sub': no such file or directory."},
                               {"DELE none", "550 '/C:/TEMP/none': no such file or directory."},
                               {"DELE a.txt", "250 File '/C:/TEMP/a.txt' deleted."},
                               {"DELE a.txt", "550 '/C:/TEMP/a.txt': no such file or directory."},
                           });
    EXPECT_FALSE(fs::exists(Host("TEMP/a.txt")));
    EXPECT_EQ(Drive.Read("outside.txt"), "keep");
    // A delete raises the digest event with an empty digest, hence the blank at the end of the
    // line. One entry for the whole table shows that SIZE and the refused deletes raise nothing.
    EXPECT_EQ(Events.Snapshot(), std::vector<std::string>{"C:\\TEMP\\a.txt "});
}

TEST_F(FileCommands, SizeOfAFileOverFourGiB) {
    { std::ofstream(Host("TEMP/big")); }
    // The file must exist before it can be resized, so an empty one is created and closed first.
    // 5,000,000,000 is above 2^32 (4,294,967,296); a size cut to 32 bits would come back as
    // 705032704.
    fs::resize_file(Host("TEMP/big"), 5'000'000'000); // sparse
    StartEngine();
    auto Client = LoggedIn();
    EXPECT_EQ(Client->Command("SIZE big"), "213 5000000000");
}

TEST_F(FileCommands, ValidationEventsMayRefuseOrRedirect) {
    Drive.Write("TEMP/a.txt", "12345");
    Drive.Write("TEMP/b.txt", "1");
    // Path is passed by reference and the engine goes on with what the handler leaves in it. a.txt
    // has 5 bytes and b.txt has 1, so the answer "213 1" to SIZE a.txt proves that the size is
    // read after the event.
    Server->OnValidateSize = [](TFtpServer&, TFtpCtrlSocket&, TFtpString& Path, bool&) {
        Path = "C:\\TEMP\\b.txt";
    };
    Server->OnValidateDele = [](TFtpServer&, TFtpCtrlSocket&, TFtpString&, bool& Allowed) {
        Allowed = false;
    };
    // These two lines copy the handler, so it must be assigned before them. RNTO is refused here
    // with 500 although no RNFR succeeded, which means its event is asked before the source is
    // looked at.
    Server->OnValidateRnFr = Server->OnValidateDele;
    Server->OnValidateRnTo = Server->OnValidateDele;
    StartEngine();
    auto Client = LoggedIn();
    ExpectReplies(*Client, {
                               {"SIZE a.txt", "213 1"},
                               {"DELE a.txt", "550 Cannot delete."},
                               {"RNFR a.txt", "500 Cannot RNFR."},
                               {"RNTO c.txt", "500 Cannot RNTO."},
                           });
}

TEST_F(FileCommands, RenameInTwoStepsWithEveryEdge) {
    Drive.Write("TEMP/a.txt", "A");
    Drive.Write("TEMP/b.txt", "B");
    Drive.Write("TEMP/dir/f", "F");
    RecordDigests();
    StartEngine();
    auto Client = LoggedIn();
    // The rows depend on each other through the source path the session remembers. The failed
    // "RNFR none" does not replace a.txt, and neither does the 553 for b.txt, so "RNTO c.txt"
    // still renames a.txt.
    ExpectReplies(*Client,
                  {
                      // Without any RNFR the source is the empty path.
                      {"RNTO x", "550 '/': no such file or directory."},
                      {"RNFR none", "550 '/C:/TEMP/none': no such file or directory."},
                      {"RNFR a.txt", "350 File exists, ready for destination name."},
                      {"RNFR none", "550 '/C:/TEMP/none': no such file or directory."},
                      {"RNTO b.txt", "553 '/C:/TEMP/b.txt': file already exists."},
                      {"RNTO c.txt", "250 File '/C:/TEMP/a.txt' renamed to '/C:/TEMP/c.txt'."},
                      // The stored source is kept and now missing; to an existing name: 553.
                      {"RNTO d.txt", "550 '/C:/TEMP/a.txt': no such file or directory."},
                      {"RNTO c.txt", "553 '/C:/TEMP/c.txt': file already exists."},
                      {"RNFR dir", "350 File exists, ready for destination name."},
                      {"RNTO moved", "250 File '/C:/TEMP/dir' renamed to '/C:/TEMP/moved'."},
                      {"RNFR c.txt", "350 File exists, ready for destination name."},
                      {"RNTO ../escaped", "500 Cannot RNTO."},
                  });
    EXPECT_EQ(Drive.Read("TEMP/c.txt"), "A");
    EXPECT_EQ(Drive.Read("TEMP/moved/f"), "F");
    EXPECT_FALSE(fs::exists(Host("escaped")));
    // A rename reports its new path, again with an empty digest. Only the two that succeeded
    // appear, in the order they ran.
    EXPECT_EQ(Events.Snapshot(),
              (std::vector<std::string>{"C:\\TEMP\\c.txt ", "C:\\TEMP\\moved "}));
}

TEST_F(FileCommands, SecurityContextPairsAroundEveryAccess) {
    Drive.Write("TEMP/a.txt", "A");
    Server->OnEnterSecurityContext = [this](TFtpServer&, TFtpCtrlSocket&) { Events.Add("enter"); };
    Server->OnLeaveSecurityContext = [this](TFtpServer&, TFtpCtrlSocket&) { Events.Add("leave"); };
    StartEngine();
    auto Client = LoggedIn();
    ExpectReplies(*Client, {
                               {"SIZE a.txt", "213 1"},
                               {"MDTM ../x", "501 Permission Denied"}, // refused before any access
                               {"RNFR a.txt", "350 File exists, ready for destination name."},
                               {"DELE a.txt", "250 File '/C:/TEMP/a.txt' deleted."},
                           });
    // NOOP touches no file and so adds no event. Waiting for its reply takes the snapshot after
    // the engine has moved on from DELE, with the last "leave" already in the list.
    Client->Command("NOOP");
    EXPECT_EQ(Events.Snapshot(),
              (std::vector<std::string>{"enter", "leave", "enter", "leave", "enter", "leave"}));
}

} // namespace
} // namespace ftptest
