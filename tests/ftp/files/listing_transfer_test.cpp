/*
 * Sends listing commands over real control and passive data connections and checks both the
 * replies and the bytes. List does the whole exchange: PASV, connect, command, data to its end,
 * close, final reply. Tests that change what is sent install handlers on Server before
 * StartEngine; these run while a command is being served and may change the path, attach a stream
 * or throw.
 */
#include "files_fixture.h"
#include "ftp/data/transfer_fixture.h"

#include <sstream>

namespace ftptest {
namespace {

class ListingTransfer : public FilesEngineTest {
protected:
    // Runs Command over a passive connection: its first reply, the data, the final reply.
    struct Outcome {
        std::string opening;
        std::string data;
        std::string final;
    };
    Outcome List(FtpTestClient& Client, const std::string& Command) {
        DataConnection Data(PasvPort(Client.Command("PASV")));
        Outcome Result;
        Result.opening = Client.Command(Command);
        // Without a 150 no transfer has begun, and waiting for data or a second reply could hang,
        // so data and final stay empty.
        if (!Result.opening.starts_with("150"))
            return Result;
        Result.data = Data.ReadAll();
        Data.Close(); // the server answers once the client has closed its side
        Result.final = Client.ReadReply();
        return Result;
    }

    // Sets the last-write time of a file below the drive, in seconds since 1970 (UTC).
    void SetModified(const std::string& RelativePath, time_t Seconds) {
        // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
        // modification time. A failed ASSERT_EQ leaves only this helper, and the calling test runs
        // on.
        const std::array<timespec, 2> Times{timespec{0, UTIME_OMIT}, timespec{Seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Host(RelativePath).c_str(), Times.data(), 0), 0);
    }
};

TEST_F(ListingTransfer, EachKindOverTheDataConnection) {
    const ScopedZone Utc("UTC");
    Drive.Write("TEMP/sub/a.txt", "abc");
    SetModified("TEMP/sub/a.txt", 1167652800); // 2007-01-01 12:00:00 UTC
    StartEngine();
    auto Client = LoggedIn();
    const auto Detailed = List(*Client, "LIST sub/a.txt");
    EXPECT_EQ(Detailed.opening, "150 Opening data connection for directory list.");
    EXPECT_EQ(Detailed.data, "-rw-rw-rw-   1 ftp      ftp            3 Jan 01  2007 a.txt\r\n");
    EXPECT_EQ(Detailed.final, "226 File sent ok");
    EXPECT_EQ(List(*Client, "NLST sub").data, "sub/a.txt\r\n");
    const auto Facts = List(*Client, "MLSD sub/a.txt");
    // Both ends of the line are compared but not the creation time between them, which SetModified
    // does not set: 35 characters through create=, and the last 30 from modify= to the line end.
    EXPECT_EQ(Facts.data.substr(0, 35), "type=file;size=3;perm=fdrwa;create=");
    EXPECT_EQ(Facts.data.substr(Facts.data.size() - 30), "modify=20070101120000; a.txt\r\n");
    // A refusal is sent as the content of the listing after a normal 150; had the opening been an
    // error, List would have left data empty.
    EXPECT_EQ(List(*Client, "LIST ../").data, "/C:/TEMP/../*.* Permission denied\r\n");
}

// What recursive clients send: a folder's name, with and without options, gets its contents.
TEST_F(ListingTransfer, AFolderByNameSendsItsContentsInEachKind) {
    Drive.Write("TEMP/d/sub/f.txt", "f");
    Drive.Write("TEMP/d/.dot", "h");
    StartEngine();
    auto Client = LoggedIn();
    EXPECT_EQ(List(*Client, "NLST d").data, "d/sub\r\n");
    EXPECT_EQ(List(*Client, "NLST -a d").data, "d/.dot\r\nd/sub\r\n");
    EXPECT_EQ(List(*Client, "NLST d/sub/f.txt").data, "d/sub/f.txt\r\n");
    const auto Detailed = List(*Client, "LIST -la d/sub");
    EXPECT_EQ(Detailed.final, "226 File sent ok");
    EXPECT_TRUE(Detailed.data.starts_with("drw-rw-rw-")) << Detailed.data; // "."
    EXPECT_TRUE(Detailed.data.ends_with(" f.txt\r\n")) << Detailed.data;
    const auto Facts = List(*Client, "MLSD d");
    EXPECT_TRUE(Facts.data.starts_with("type=cdir;")) << Facts.data;
    EXPECT_NE(Facts.data.find("\r\ntype=dir;size=0;perm=fdelcmp;create="), std::string::npos);
    EXPECT_TRUE(Facts.data.ends_with("; sub\r\n")) << Facts.data;
}

// The selection is the session's: MLSD and MLST of this session change, another's keep all.
TEST_F(ListingTransfer, OptsMlstSelectsTheFactsOfThisSessionOnly) {
    const ScopedZone Utc("UTC");
    Drive.Write("TEMP/a.txt", "abc");
    SetModified("TEMP/a.txt", 1167652801); // 2007-01-01 12:00:01 UTC
    StartEngine();
    auto Client = LoggedIn();
    auto Other = LoggedIn();
    // The reply shows how the request is taken: Size matches in spite of its capital, unique is
    // dropped, and size comes before modify although the client named modify first.
    EXPECT_EQ(Client->Command("OPTS MLST modify;Size;unique;"), "200 MLST OPTS size;modify;");
    EXPECT_EQ(List(*Client, "MLSD a.txt").data, "size=3;modify=20070101120001; a.txt\r\n");
    EXPECT_EQ(Client->Command("MLST a.txt"),
              "250-Listing a.txt\r\n size=3;modify=20070101120001; a.txt\r\n250 END");
    EXPECT_TRUE(List(*Other, "MLSD a.txt").data.starts_with("type=file;size=3;perm=fdrwa;"));
    // An empty selection is valid: the lines then hold no facts, just the blank and the name. It
    // lasts until the next OPTS MLST, which here brings all five facts back.
    EXPECT_EQ(Client->Command("OPTS MLST"), "200 MLST OPTS");
    EXPECT_EQ(List(*Client, "MLSD a.txt").data, " a.txt\r\n");
    EXPECT_EQ(Client->Command("OPTS MLST type;size;perm;create;modify;"),
              "200 MLST OPTS type;size;perm;create;modify;");
    EXPECT_TRUE(List(*Client, "MLSD a.txt").data.starts_with("type=file;size=3;perm=fdrwa;"));
}

TEST_F(ListingTransfer, ApplicationMayReplaceOrRewriteTheListing) {
    Drive.Write("TEMP/a.txt", "a");
    std::stringstream Own("own listing\r\n");
    Server->OnBuildDirectory = [&](TFtpServer&, TFtpCtrlSocket& Session, TFtpString& Directory,
                                   bool Detailed) {
        Events.Add("build " + Directory + (Detailed ? " detailed" : " names"));
        // A stream attached here replaces the listing altogether: the events below hold no alter
        // for own. Otherwise the changed Directory is what gets listed, so x/y, which does not
        // exist, yields a.txt.
        if (Directory == "own")
            Session.AttachDataStream(Own);
        else
            Directory = "a.txt";
    };
    Server->OnAlterDirectory = [&](TFtpServer&, TFtpCtrlSocket& Session, TFtpString& Directory,
                                   bool) {
        Events.Add("alter " + Directory);
        *Session.DataStream() << "appended\r\n";
    };
    StartEngine();
    auto Client = LoggedIn();
    EXPECT_EQ(List(*Client, "NLST x/y").data, "a.txt\r\nappended\r\n");
    EXPECT_EQ(List(*Client, "LIST own").data, "own listing\r\n");
    EXPECT_EQ(Events.Snapshot(),
              (std::vector<std::string>{"build x\\y names", "alter a.txt", "build own detailed"}));
}

// A stream the application attaches and keeps: the engine sends it and forgets it, and never
// frees it (under ASan a second free or a use after free fails the test).
TEST_F(ListingTransfer, AStreamTheApplicationKeepsOutlivesItsTransfersAndIsFreedOnce) {
    struct KeptStream : std::stringstream {
        explicit KeptStream(int& Freed) : Freed(Freed) {}
        ~KeptStream() override { ++Freed; }
        int& Freed;
    };
    int Freed = 0;
    auto Kept = std::make_unique<KeptStream>(Freed);
    auto Rewind = [&] {
        // The previous transfer read the stream to its end. clear drops the end-of-file state, and
        // str restores the text and the read position; without either one, the next transfer would
        // find nothing to send.
        Kept->clear();
        Kept->str("kept bytes\r\n");
    };
    Server->OnBuildDirectory = [&](TFtpServer&, TFtpCtrlSocket& Session, TFtpString&, bool) {
        Rewind();
        Session.AttachDataStream(*Kept);
    };
    Server->OnRetrSessionConnected = [&](TFtpServer&, TFtpCtrlSocket& Session, TAsyncSocket&,
                                         std::uint16_t) {
        Rewind();
        Session.AttachDataStream(*Kept);
    };
    Drive.Write("TEMP/file.txt", "file bytes");
    StartEngine();
    auto Client = LoggedIn();
    EXPECT_EQ(List(*Client, "LIST").data, "kept bytes\r\n");
    EXPECT_EQ(List(*Client, "NLST").data, "kept bytes\r\n"); // a second listing frees nothing
    const auto Download = List(*Client, "RETR file.txt");
    EXPECT_EQ(Download.data, "kept bytes\r\n");
    EXPECT_EQ(Download.final, "226 File sent ok");
    EXPECT_TRUE(Engine.OnEngine([this] {
        const auto& Session = *Server->Client(0);
        return Session.DataStream() == nullptr &&
               Session.Transfer().Phase() == TTransferPhase::tpIdle;
    }));
    // The order matters: client and engine end first, then the server goes with everything it
    // owns, and the stream is freed last. Freed still being 0 before Kept.reset proves that no
    // earlier step destroyed it.
    Client.reset();
    Engine.Halt();
    Server.reset();
    EXPECT_EQ(Freed, 0);
    Kept.reset();
    EXPECT_EQ(Freed, 1);
}

TEST_F(ListingTransfer, HandlerErrorAnswers451AndTheWaitingConnectionEndsSilently) {
    Server->OnBuildDirectory = [](TFtpServer&, TFtpCtrlSocket&, TFtpString&, bool) {
        throw std::runtime_error("no listing today");
    };
    StartEngine();
    auto Client = LoggedIn();
    // List is not used because its connection would close on the way out; here it stays open while
    // the error is answered.
    DataConnection Data(PasvPort(Client->Command("PASV")));
    EXPECT_EQ(Client->Command("LIST"), "451 Failed: no listing today.");
    // The connection the client opened for it closes without a reply of its own.
    Data.Close();
    // A stray reply for the closed connection would be read here in place of the 200, or turn up
    // in the 100 ms after it.
    EXPECT_EQ(Client->Command("NOOP"), "200 Ok. Parameter was ''.");
    EXPECT_TRUE(Client->NothingArrives(100ms));
}

} // namespace
} // namespace ftptest
