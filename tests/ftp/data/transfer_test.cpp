// Downloads and uploads over real loopback connections: bytes, replies and their order.
#include "transfer_fixture.h"

using namespace ftptest;

namespace {

constexpr std::size_t BigFileSize = 32 * 1024 * 1024; // far more than the socket buffers hold

// Runs a download and an upload for every pairing of size and mode in one session, so it also
// shows that a finished transfer leaves the session ready for the next one.
TEST_F(TransferTest, FilesArriveByteExactInBothModesAndDirections) {
    StartEngine();
    auto Client = LoggedIn();
    // The sizes sit around the 2048-byte chunk of a download: nothing, one byte, exactly one
    // chunk, one byte into a second chunk, and 100000 bytes, which is 48 full chunks and 1696
    // bytes more.
    for (std::size_t Size : {0, 1, 2048, 2049, 100000}) {
        for (bool Active : {false, true}) {
            SCOPED_TRACE(std::to_string(Size) + (Active ? " active" : " passive"));
            // The size doubles as the seed, so a failing round can be repeated with the same
            // bytes.
            std::string Bytes = RandomBytes(Size, static_cast<unsigned>(Size));
            WriteFile("down.bin", Bytes);
            ActiveListener Listener;
            std::unique_ptr<DataConnection> Data;
            if (Active)
                EXPECT_EQ(Client->Command(Listener.PortCommand()), "200 Port command successful.");
            else
                Data = Passive(*Client);
            EXPECT_EQ(Client->Command("RETR down.bin"),
                      "150 Opening data connection for down.bin.");
            // In active mode the server makes the connection after it has the command, so Accept
            // comes after the 150. In passive mode the client has already connected.
            if (Active)
                Data = Listener.Accept();
            EXPECT_EQ(Data->ReadAll(), Bytes);
            Data->Close();
            EXPECT_EQ(Client->ReadReply(), "226 File sent ok");

            // The upload needs a PORT or PASV of its own; the data connection of the download is
            // closed by now.
            if (Active)
                EXPECT_EQ(Client->Command(Listener.PortCommand()), "200 Port command successful.");
            else
                Data = Passive(*Client);
            EXPECT_EQ(Client->Command("STOR up.bin"), "150 Opening data connection for up.bin.");
            if (Active)
                Data = Listener.Accept();
            Data->SendAll(Bytes);
            // An upload carries no length, so this close is what tells the server that the file is
            // complete.
            Data->Close();
            EXPECT_EQ(Client->ReadReply(), "226 File received ok");
            EXPECT_EQ(ReadFile("up.bin"), Bytes);
        }
    }
}

// Replies and data events go into one log, which makes their order relative to each other
// testable. The handlers are set before the engine starts.
TEST_F(TransferTest, EventsOfADownloadComeInTheirOrderWithOneChunkPerEvent) {
    Server->OnRetrSessionConnected = [this](TFtpServer&, TFtpCtrlSocket&, TAsyncSocket&,
                                            std::uint16_t) { Events.Add("connected"); };
    Server->OnRetrDataSent = [this](TFtpServer&, TFtpCtrlSocket& Client, TAsyncSocket&,
                                    std::uint16_t) {
        // The running total shows the chunking: 2049 bytes are logged as "sent 2048" and then
        // "sent 2049", the second chunk holding a single byte.
        Events.Add("sent " + std::to_string(Client.TransferredBytes()));
    };
    Server->OnRetrSessionClosed = [this](TFtpServer&, TFtpCtrlSocket&, TAsyncSocket&,
                                         std::uint16_t) { Events.Add("closed"); };
    Server->OnAnswerToClient = [this](TFtpServer&, TFtpCtrlSocket&, TFtpString& Answer) {
        Events.Add(Answer);
    };
    StartEngine();
    auto Client = LoggedIn();
    WriteFile("a.bin", RandomBytes(2049));
    auto Data = Passive(*Client);
    EXPECT_EQ(Client->Command("RETR a.bin"), "150 Opening data connection for a.bin.");
    EXPECT_EQ(Data->ReadAll().size(), 2049u);
    Data->Close();
    EXPECT_EQ(Client->ReadReply(), "226 File sent ok");
    // "closed" is logged after the 226, so having read that reply does not mean the event is in
    // the log yet. Without this wait the snapshot could miss its last line.
    ASSERT_TRUE(Events.WaitFor("closed"));
    auto Lines = Events.Snapshot();
    // The log begins with the replies to the login and to PASV; the last six entries are those of
    // the download.
    std::vector<std::string> Tail(Lines.end() - 6, Lines.end());
    EXPECT_EQ(Tail,
              (std::vector<std::string>{"150 Opening data connection for a.bin.", "connected",
                                        "sent 2048", "sent 2049", "226 File sent ok", "closed"}));
}

TEST_F(TransferTest, APassiveConnectionFromAnotherAddressIsRefusedAndTheClientsOwnIsServed) {
    StartEngine();
    auto Client = LoggedIn();
    std::string Bytes = RandomBytes(100000);
    WriteFile("secret.bin", Bytes);
    // PASV is sent by hand instead of through Passive(), because two connections from different
    // addresses are to be made to the same port.
    auto Reply = Client->Command("PASV");
    EXPECT_EQ(Client->Command("RETR secret.bin"), "150 Opening data connection for secret.bin.");
    DataConnection Intruder(PasvPort(Reply), "127.0.0.2");
    EXPECT_EQ(Intruder.ReadAll(), ""); // closed at once, not one byte of the file
    DataConnection Rightful(PasvPort(Reply));
    EXPECT_EQ(Rightful.ReadAll(), Bytes);
    Rightful.Close();
    EXPECT_EQ(Client->ReadReply(), "226 File sent ok");
}

TEST_F(TransferTest, AborEndsADownloadAndAnUploadAndTheSessionGoesOn) {
    StartEngine();
    auto Client = LoggedIn();
    WriteFile("big.bin", std::string(BigFileSize, 'x'));
    // Nothing is ever read from this connection. The file is far larger than the socket buffers,
    // so the server gets stuck part way and ABOR finds a running transfer.
    auto Data = Passive(*Client);
    EXPECT_EQ(Client->Command("RETR big.bin"), "150 Opening data connection for big.bin.");
    // The client reads nothing, so the download is still under way.
    Client->SendLine("ABOR");
    // Two replies are due in this order: first the 426 that ends the transfer, then the 226 that
    // answers ABOR itself.
    EXPECT_EQ(Client->ReadReply(), "426 Connection closed; ABORT requested by client.");
    EXPECT_EQ(Client->ReadReply(), "226 ABOR command successful.");

    Data = Passive(*Client);
    EXPECT_EQ(Client->Command("STOR part.bin"), "150 Opening data connection for part.bin.");
    Data->SendAll("first bytes");
    // The round trip gives the server a turn to take the bytes off the data connection before ABOR
    // arrives; the file is later expected to hold them.
    EXPECT_EQ(Client->Command("NOOP"), "200 Ok. Parameter was ''.");
    Client->SendLine("ABOR");
    EXPECT_EQ(Client->ReadReply(), "426 Connection closed; ABORT requested by client.");
    EXPECT_EQ(Client->ReadReply(), "226 ABOR command successful.");
    EXPECT_EQ(ReadFile("part.bin"), "first bytes"); // kept, closed
    // With no transfer running, ABOR gets the single reply 225 instead of the pair 426 and 226.
    EXPECT_EQ(Client->Command("ABOR"), "225 ABOR command successful.");
}

TEST_F(TransferTest, ATransferCommandDuringATransferLeavesTheRunningOneAlone) {
    StartEngine();
    auto Client = LoggedIn();
    // Random content instead of a fill byte lets the comparison at the end catch bytes that are
    // lost, repeated or out of place, and also a file emptied by the refused STOR.
    std::string Bytes = RandomBytes(BigFileSize);
    WriteFile("big.bin", Bytes);
    auto Data = Passive(*Client);
    EXPECT_EQ(Client->Command("RETR big.bin"), "150 Opening data connection for big.bin.");
    // The download cannot finish while its data goes unread, so these commands meet a transfer in
    // progress. Each command has its own refusal, and none of them may end the download or touch
    // its file.
    EXPECT_EQ(Client->Command("RETR big.bin"),
              "501 Cannot RETR. A transfer is already in progress");
    EXPECT_EQ(Client->Command("STOR big.bin"),
              "501 Cannot STOR. A transfer is already in progress");
    EXPECT_EQ(Client->Command("APPE big.bin"), "550 APPE failed.");
    // A refused listing must not take the running download's connection for its own.
    EXPECT_EQ(Client->Command("LIST"), "451 Failed: Data connection already in use.");
    // The longer timeout allows for 32 MB, which start to drain only now.
    EXPECT_EQ(Data->ReadAll(std::chrono::seconds(20)), Bytes);
    Data->Close();
    EXPECT_EQ(Client->ReadReply(), "226 File sent ok");
}

TEST_F(TransferTest, AResetDataConnectionGetsExactlyOneFailureReply) {
    StartEngine();
    auto Client = LoggedIn();
    WriteFile("big.bin", std::string(BigFileSize, 'x'));
    auto Data = Passive(*Client);
    EXPECT_EQ(Client->Command("RETR big.bin"), "150 Opening data connection for big.bin.");
    // Reset closes with a zero linger time, so the server sees a connection error and not the
    // orderly end of a client that has finished.
    Data->Reset();
    auto Reply = Client->ReadReply();
    // Just the start is compared, since the rest is the text of the error the server ran into.
    EXPECT_TRUE(Reply.starts_with("501 Cannot RETR. ")) << Reply;
    // The silence is the point of the test: a second completion reply would be taken by the client
    // for the answer to its next command.
    EXPECT_TRUE(Client->NothingArrives(std::chrono::milliseconds(300)));

    Data = Passive(*Client);
    EXPECT_EQ(Client->Command("STOR reset.bin"), "150 Opening data connection for reset.bin.");
    Data->SendAll("kept");
    EXPECT_EQ(Client->Command("NOOP"), "200 Ok. Parameter was ''."); // the bytes are in
    Data->Reset();
    Reply = Client->ReadReply();
    // For an upload the reset has to count as a failure. An orderly close at the same point would
    // mean a complete file and a 226.
    EXPECT_TRUE(Reply.starts_with("426 Connection closed; transfer aborted. Error ")) << Reply;
    EXPECT_TRUE(Client->NothingArrives(std::chrono::milliseconds(300)));
    EXPECT_EQ(ReadFile("reset.bin"), "kept");
}

TEST_F(TransferTest, AnUploadCannotEmptyAFileAnotherSessionIsReading) {
    StartEngine();
    auto Reader = LoggedIn();
    auto Writer = LoggedIn();
    std::string Bytes(BigFileSize, 'r');
    WriteFile("shared.bin", Bytes);
    // The reader takes no data until the writer is done, so the file is still being read when the
    // STOR comes in.
    auto ReadData = Passive(*Reader);
    EXPECT_EQ(Reader->Command("RETR shared.bin"), "150 Opening data connection for shared.bin.");
    auto WriteData = Passive(*Writer);
    // The 150 comes before the conflict is reported; the refusal shows up in the completion reply,
    // after the writer has sent its data.
    EXPECT_EQ(Writer->Command("STOR shared.bin"), "150 Opening data connection for shared.bin.");
    WriteData->SendAll("overwrite");
    WriteData->Close();
    auto Reply = Writer->ReadReply();
    EXPECT_TRUE(Reply.starts_with("426 Connection closed; ")) << Reply;
    EXPECT_EQ(ReadData->ReadAll(std::chrono::seconds(20)), Bytes);
    ReadData->Close();
    EXPECT_EQ(Reader->ReadReply(), "226 File sent ok");
    // The file on disk must be whole as well: a STOR that emptied it before failing would show
    // here.
    EXPECT_EQ(ReadFile("shared.bin"), Bytes);
}

TEST_F(TransferTest, RestAppeAndStouPlaceTheBytes) {
    StartEngine();
    auto Client = LoggedIn();
    WriteFile("three.bin", std::string(300, 'o'));
    // The offset applies to the STOR that follows: 50 bytes written at 100 replace bytes 100 to
    // 149, and the 150 bytes after them stay, so the file keeps its length of 300.
    EXPECT_EQ(Client->Command("REST 100"),
              "350 REST supported. Ready to resume at byte offset 100.");
    auto Data = Passive(*Client);
    EXPECT_EQ(Client->Command("STOR three.bin"), "150 Opening data connection for three.bin.");
    Data->SendAll(std::string(50, 'n'));
    Data->Close();
    EXPECT_EQ(Client->ReadReply(), "226 File received ok");
    EXPECT_EQ(ReadFile("three.bin"),
              std::string(100, 'o') + std::string(50, 'n') + std::string(150, 'o'));

    // APPE ignores the restart offset of 5 and appends at the end of the file, at 300; three more
    // bytes make it 303 long.
    EXPECT_EQ(Client->Command("REST 5"), "350 REST supported. Ready to resume at byte offset 5.");
    Data = Passive(*Client);
    EXPECT_EQ(Client->Command("APPE three.bin"),
              "150 APPE supported.  Ready to append file \"three.bin\" at offset 300.");
    Data->SendAll("end");
    Data->Close();
    EXPECT_EQ(Client->ReadReply(), "226 File received ok");
    EXPECT_EQ(ReadFile("three.bin").substr(300), "end");

    // 1000 lies past the end of the 303-byte file. The STOR still gets its 150 and fails in the
    // completion reply, and the file keeps its length, as the download below shows.
    EXPECT_EQ(Client->Command("REST 1000"),
              "350 REST supported. Ready to resume at byte offset 1000.");
    Data = Passive(*Client);
    EXPECT_EQ(Client->Command("STOR three.bin"), "150 Opening data connection for three.bin.");
    Data->SendAll("x");
    Data->Close();
    EXPECT_EQ(Client->ReadReply(),
              "426 Connection closed; Unable to set resume position in local file.");

    // A download resumes too: from offset 7 the remaining 296 of 303 bytes are sent.
    EXPECT_EQ(Client->Command("REST 7"), "350 REST supported. Ready to resume at byte offset 7.");
    Data = Passive(*Client);
    EXPECT_EQ(Client->Command("RETR three.bin"), "150 Opening data connection for three.bin.");
    EXPECT_EQ(Data->ReadAll().size(), 303u - 7u);
    Data->Close();
    EXPECT_EQ(Client->ReadReply(), "226 File sent ok");

    Data = Passive(*Client);
    auto Reply = Client->Command("STOU");
    ASSERT_TRUE(Reply.starts_with("150 Opening data connection for FTP")) << Reply;
    // The text before the name is 32 characters long and a period follows the name, so 33
    // characters are not part of it. With "FTP1.txt" the reply has 41 characters and 41 - 33 = 8
    // are taken.
    std::string Name = Reply.substr(32, Reply.size() - 33);
    Data->SendAll("unique");
    Data->Close();
    EXPECT_EQ(Client->ReadReply(), "250 '" + Name + "': file created.");
    EXPECT_EQ(ReadFile(Name), "unique");
}

TEST_F(TransferTest, ARetrWithoutAnyDataAddressStillGetsItsReply) {
    StartEngine();
    auto Client = LoggedIn();
    WriteFile("a.bin", "a");
    // Neither PORT nor PASV came before this command. It is still answered with 150 first, so the
    // client has to read on for the failure.
    EXPECT_EQ(Client->Command("RETR a.bin"), "150 Opening data connection for a.bin.");
    auto Reply = Client->ReadReply();
    EXPECT_TRUE(Reply.starts_with("501 Cannot RETR. ")) << Reply;
    EXPECT_EQ(Client->Command("RETR missing.bin"), "150 Opening data connection for missing.bin.");
    // no PORT yet: the same failure, and not the missing file, is the reply
    EXPECT_TRUE(Client->ReadReply().starts_with("501 Cannot RETR. "));
    // With a data connection in place the same command gets as far as the file, and the reply now
    // names the missing path.
    auto Data = Passive(*Client);
    EXPECT_EQ(Client->Command("RETR missing.bin"), "150 Opening data connection for missing.bin.");
    EXPECT_EQ(Client->ReadReply(), "501 Cannot RETR. File not found: \"/C:/TEMP/missing.bin\"");
}

// A transfer command refused in passive mode closes the client's data connection at once, made
// before the command or coming after it, with no further reply; the session then goes on.
TEST_F(TransferTest, ARefusedCommandInPassiveModeClosesItsConnectionAtOnce) {
    // One check serves downloads and uploads: it turns down paths that end in "no.bin" and lets
    // others through, so yes.bin can show that the session still works.
    const auto RefuseNo = [](TFtpServer&, TFtpCtrlSocket&, TFtpString& Path, bool& Allowed) {
        Allowed = !Path.ends_with("no.bin");
    };
    Server->OnValidateGet = RefuseNo;
    Server->OnValidatePut = RefuseNo;
    WriteFile("yes.bin", "yes");
    StartEngine();
    auto Client = LoggedIn();

    // First order of events: the client is already connected when the command is refused.
    auto Made = Passive(*Client);
    EXPECT_EQ(Client->Command("RETR no.bin"), "500 Cannot RETR.");
    EXPECT_EQ(Made->ReadAll(), ""); // the server's close, not the timeout

    // Second order: just the port is noted, and the client connects after the refusal. The server
    // must still take that late connection and close it, or the client would wait on it.
    const auto ToCome = PasvPort(Client->Command("PASV"));
    EXPECT_EQ(Client->Command("STOR no.bin"), "501 Permission Denied");
    DataConnection Late(ToCome);
    EXPECT_EQ(Late.ReadAll(), "");
    EXPECT_TRUE(Client->NothingArrives(std::chrono::milliseconds(300)));
    // The refusal comes before the file is created, so not even an empty one is left behind.
    EXPECT_FALSE(std::filesystem::exists(Home("no.bin")));

    // Refused, then a new PASV before the client connects: the new connection serves the next
    // command.
    Client->Command("PASV");
    EXPECT_EQ(Client->Command("APPE no.bin"), "500 Cannot APPE.");
    // This PASV must replace the close still pending from the refused APPE; otherwise the new
    // connection would be shut as the late one above was.
    auto Next = Passive(*Client);
    EXPECT_EQ(Client->Command("RETR yes.bin"), "150 Opening data connection for yes.bin.");
    EXPECT_EQ(Next->ReadAll(), "yes");
    Next->Close();
    EXPECT_EQ(Client->ReadReply(), "226 File sent ok");
}

TEST_F(TransferTest, ThreeSessionsShareARangeOfTwoPorts) {
    // Two neighbouring ports that are free now.
    const std::uint16_t Start = ListenerBeforeAFreePort()->Port;
    Server->SetPasvPortRangeStart(Start);
    Server->SetPasvPortRangeSize(2);
    StartEngine();
    auto First = LoggedIn();
    auto Second = LoggedIn();
    auto Third = LoggedIn();
    WriteFile("a.bin", "abc");
    auto FirstReply = First->Command("PASV");
    auto SecondReply = Second->Command("PASV");
    EXPECT_TRUE(FirstReply.starts_with("227 ") && SecondReply.starts_with("227 "));
    // A set drops duplicates, so a size of 2 proves that the two sessions were given different
    // ports.
    std::set<std::uint16_t> Taken{PasvPort(FirstReply), PasvPort(SecondReply)};
    EXPECT_EQ(Taken.size(), 2u);
    // Both ports are held by sessions that have yet to use them, so the third session gets an
    // error reply and stays logged in to try again.
    EXPECT_EQ(Third->Command("PASV"), "500 PASV exception: 'No available PASV Ports'.");
    EXPECT_EQ(First->Command("RETR a.bin"), "150 Opening data connection for a.bin.");
    DataConnection Data(PasvPort(FirstReply));
    EXPECT_EQ(Data.ReadAll(), "abc");
    Data.Close();
    EXPECT_EQ(First->ReadReply(), "226 File sent ok");
    // The second session still holds its port, so the one released by the first is the only one
    // left to hand out.
    EXPECT_EQ(PasvPort(Third->Command("PASV")), PasvPort(FirstReply)); // freed after the transfer
}

TEST_F(TransferTest, AClientThatDropsMidUploadLeavesTheFileClosedWithItsBytes) {
    StartEngine();
    auto Client = LoggedIn();
    auto Data = Passive(*Client);
    EXPECT_EQ(Client->Command("STOR dropped.bin"), "150 Opening data connection for dropped.bin.");
    Data->SendAll("partial");
    EXPECT_EQ(Client->Command("NOOP"), "200 Ok. Parameter was ''.");
    // Drops the control connection while the data connection stays open, so the end of the session
    // has to end the upload and close the file.
    Client->Close();
    auto Other = LoggedIn();
    // The server notices the drop on its own time. The loop waits until the other client is the
    // only one left, for at most 100 * 20 ms = 2 seconds, and asks for the count through OnEngine
    // because the server belongs to the engine.
    for (int Try = 0; Try < 100 && Engine.OnEngine([this] { return Server->ClientCount(); }) > 1;
         ++Try)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The file is closed: another session may replace it.
    auto OtherData = Passive(*Other);
    // The offset of 7 is the length of "partial": what arrived before the drop was kept, and the
    // file can be opened for writing again.
    EXPECT_EQ(Other->Command("APPE dropped.bin"),
              "150 APPE supported.  Ready to append file \"dropped.bin\" at offset 7.");
    OtherData->SendAll("+");
    OtherData->Close();
    EXPECT_EQ(Other->ReadReply(), "226 File received ok");
    EXPECT_EQ(ReadFile("dropped.bin"), "partial+");
}

} // namespace
