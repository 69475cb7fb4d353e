/*
 * Tests how a session cuts the received bytes into command lines, however the network divides
 * them, and where the length limit lies. LineReceiverTest puts its own OnCommand on each session
 * as it connects, so lines are logged and answered with their length instead of being dispatched.
 * The over-long cases leave the dispatcher in place to see its reply and the close.
 */
#include "engine_fixture.h"

#include <netinet/tcp.h>

using namespace ftptest;

namespace {

// Every command line the session hands over is recorded raw and answered "200 <length>", so
// the client knows when a line has been cut.
class LineReceiverTest : public EngineTest {
protected:
    void SetUp() override {
        Server->OnClientConnect = [this](TFtpServer&, TFtpCtrlSocket& Client, std::uint16_t) {
            Client.OnCommand = [this](TFtpCtrlSocket& Session, const char* CmdBuf,
                                      std::int32_t CmdLen) {
                Events.Add(std::string(CmdBuf, static_cast<std::size_t>(CmdLen)));
                Session.SendAnswerLine("200 " + std::to_string(CmdLen));
            };
        };
        StartEngine();
    }

    std::int32_t BufferedBytes() {
        // RcvCnt changes on the engine thread, so it is read there. Client(0) is the one session
        // these tests open.
        return Engine.OnEngine([this] { return Server->Client(0)->RcvCnt; });
    }

    // Waits until the session holds Count bytes of an unfinished line.
    void WaitBuffered(std::int32_t Count) {
        auto Deadline = std::chrono::steady_clock::now() + DefaultTimeout;
        while (BufferedBytes() != Count && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(BufferedBytes(), Count);
    }
};

TEST_F(LineReceiverTest, LinesOfOneSegmentAreHandedOverInOrder) {
    auto Client = Greeted();
    // LF ends a line and a CR just before it is dropped, so both "\r\n" and a bare "\n" give an
    // empty line, while the CR inside "A\rB" stays and counts towards its length of 3.
    Client->SendRaw("USER alice\r\nPASS x\r\n\r\n\nNOOP\nA\rB\r\n");
    for (const char* Length : {"200 10", "200 6", "200 0", "200 0", "200 4", "200 3"})
        EXPECT_EQ(Client->ReadReply(), Length);
    EXPECT_EQ(Events.Snapshot(),
              (std::vector<std::string>{"USER alice", "PASS x", "", "", "NOOP", "A\rB"}));
}

// The place where line cutters break: a line end that arrives in two reads, or any other cut.
TEST_F(LineReceiverTest, ALineSplitAtEveryBytePositionIsOneLine) {
    auto Client = Greeted();
    const std::string Line = "USER alice\r\n";
    // The line has 12 bytes, so the cuts run from 1 to 11; the last one falls between CR and LF.
    for (std::size_t Cut = 1; Cut < Line.size(); ++Cut) {
        SCOPED_TRACE("cut at " + std::to_string(Cut));
        Client->SendRaw(Line.substr(0, Cut));
        // Without this wait both parts could arrive in one read, and the split would not be
        // tested. A CR that has arrived without its LF counts as buffered.
        WaitBuffered(static_cast<std::int32_t>(Cut));
        Client->SendRaw(Line.substr(Cut));
        EXPECT_EQ(Client->ReadReply(), "200 10");
    }
    EXPECT_EQ(Events.Snapshot(), std::vector<std::string>(Line.size() - 1, "USER alice"));
}

TEST_F(LineReceiverTest, ALineInThreeFragments) {
    auto Client = Greeted();
    Client->SendRaw("NO");
    WaitBuffered(2);
    Client->SendRaw("OP x");
    WaitBuffered(6);
    Client->SendRaw("\r\n");
    EXPECT_EQ(Client->ReadReply(), "200 6");
    EXPECT_EQ(Events.Snapshot(), std::vector<std::string>{"NOOP x"});
}

TEST_F(LineReceiverTest, A2047ByteLineIsAcceptedAndTheNextOneWorks) {
    auto Client = Greeted();
    // 2045 characters and the line end make 2047 bytes, one less than the buffer size of 2048. The
    // NOOP after it shows that the buffer was emptied.
    Client->SendRaw(std::string(2045, 'a') + "\r\n");
    EXPECT_EQ(Client->ReadReply(), "200 2045");
    Client->SendRaw("NOOP\r\n");
    EXPECT_EQ(Client->ReadReply(), "200 4");
}

TEST(CtrlSocket, RcvSizeCannotChangeWhileALineIsBuffered) {
    asio::io_context Io;
    TFtpCtrlSocket Session(Io);
    EXPECT_EQ(Session.RcvSize(), 2048);
    // Set by hand to look like an unfinished line of 3 bytes. The change is then refused even
    // though 100 bytes would hold them.
    Session.RcvCnt = 3;
    try {
        Session.SetRcvSize(100);
        FAIL() << "no exception";
    } catch (const EFtpCtrlSocketException& Error) {
        EXPECT_STREQ(Error.what(), "Data in buffer, can't change size");
    }
    EXPECT_EQ(Session.RcvSize(), 2048);
    Session.RcvCnt = 0;
    // With nothing buffered the change is accepted, and a negative size becomes 0.
    Session.SetRcvSize(-5);
    EXPECT_EQ(Session.RcvSize(), 0);
}

// Over-long lines go through the real dispatcher: OVER answers and closes.
class OverlongLineTest : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(OverlongLineTest, AnswersCommandTooLongAndCloses) {
    Server->OnClientDisconnect = [this](TFtpServer&, TFtpCtrlSocket& Client, std::uint16_t) {
        Events.Add("disconnect " + Client.PeerAddr);
    };
    StartEngine();
    auto Client = Greeted();
    int Length = GetParam();
    // Length includes the line end: 2048 means 2046 characters and CR LF, one byte over the
    // longest accepted line. For 0 the 2047 bytes have no line end, so they fill the limit and no
    // end could still fit.
    std::string Line = Length > 0 ? std::string(static_cast<std::size_t>(Length) - 2, 'a') + "\r\n"
                                  : std::string(2047, 'a'); // no line end at all
    Client->SendRaw(Line);
    EXPECT_EQ(Client->ReadReply(), "500 Command too long");
    EXPECT_TRUE(Client->WaitClosed());
    EXPECT_TRUE(Events.WaitFor("disconnect 127.0.0.1"));
}

INSTANTIATE_TEST_SUITE_P(Lengths, OverlongLineTest, ::testing::Values(2048, 5000, 0),
                         [](const auto& Info) {
                             // Test names may hold only letters, digits and underscores, so 2048
                             // becomes "2048Bytes" and 0 gets a name in words.
                             return Info.param ? std::to_string(Info.param) + "Bytes"
                                               : std::string("2047BytesWithoutLineEnd");
                         });

} // namespace
