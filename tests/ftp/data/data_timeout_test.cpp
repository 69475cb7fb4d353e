// The data timeout and the passive accept timeout over loopback, and the idle timeout left
// alone while a transfer moves.
#include "transfer_fixture.h"

#include <thread>

using namespace ftptest;

namespace {

using std::chrono::milliseconds;

constexpr std::size_t BigFileSize = 32 * 1024 * 1024; // far more than the socket buffers hold

// A port that nothing listens on right now, for a passive range of one port.
std::uint16_t FreePort() {
    int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    LoopbackEndpoint Local("127.0.0.1", 0);
    ::bind(Fd, Local.Get(), Local.Length);
    sockaddr_in Bound{};
    socklen_t Length = sizeof(Bound);
    ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Bound), &Length);
    ::close(Fd);
    return ntohs(Bound.sin_port);
}

TEST_F(TransferTest, IdleTimeoutWaitsForATransferThatKeepsMoving) {
    Server->IdleTimeout = 1;
    const std::string Bytes = RandomBytes(BigFileSize);
    WriteFile("big.bin", Bytes);
    StartEngine();
    auto Client = LoggedIn();
    auto Data = Passive(*Client);
    EXPECT_EQ(Client->Command("RETR big.bin"), "150 Opening data connection for big.bin.");
    // A throttled reader: the download lasts well beyond the idle timeout.
    std::string Received;
    const auto Until = std::chrono::steady_clock::now() + milliseconds(2500);
    while (std::chrono::steady_clock::now() < Until) {
        const std::string Block = Data->ReadSome(16384);
        ASSERT_FALSE(Block.empty());
        Received += Block;
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_LT(Received.size(), Bytes.size()); // still under way
    Received += Data->ReadAll(std::chrono::seconds(20));
    Data->Close();
    EXPECT_EQ(Received, Bytes);
    EXPECT_EQ(Client->ReadReply(), "226 File sent ok");
    // The idle time counts from the transfer's end, not from RETR.
    EXPECT_EQ(Client->Command("NOOP"), "200 Ok. Parameter was ''.");
    EXPECT_EQ(Client->ReadReply(), "421 Timeout (1 seconds): closing control connection.");
    EXPECT_TRUE(Client->WaitClosed());
}

struct StalledTransferCase {
    const char* Name;
    const char* Command;
    const char* Opening;
    // What the client does on the data connection before it stalls.
    std::function<void(DataConnection&)> Start;
};

class DataTimeout : public TransferTest,
                    public ::testing::WithParamInterface<StalledTransferCase> {};

TEST_P(DataTimeout, EndsAStalledTransferWith426AndTheSessionGoesOn) {
    Server->DataTimeout = 1;
    Server->IdleTimeout = 60;
    WriteFile("big.bin", std::string(BigFileSize, 'x'));
    StartEngine();
    auto Client = LoggedIn();
    auto Other = LoggedIn("bob");
    auto Data = Passive(*Client);
    EXPECT_EQ(Client->Command(GetParam().Command), GetParam().Opening);
    GetParam().Start(*Data);
    // Meanwhile other sessions are served.
    EXPECT_EQ(Other->Command("NOOP"), "200 Ok. Parameter was ''.");
    EXPECT_EQ(Client->ReadReply(), "426 Connection closed; data connection timed out (1 seconds).");
    EXPECT_TRUE(Client->NothingArrives(milliseconds(300))); // one completion reply
    EXPECT_EQ(Client->Command("NOOP"), "200 Ok. Parameter was ''.");
    // The data connection is gone and the next transfer works.
    Data->ReadAll();
    Data = Passive(*Client);
    EXPECT_EQ(Client->Command("STOR after.bin"), "150 Opening data connection for after.bin.");
    Data->SendAll("next");
    Data->Close();
    EXPECT_EQ(Client->ReadReply(), "226 File received ok");
    EXPECT_EQ(ReadFile("after.bin"), "next");
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, DataTimeout,
    ::testing::Values(
        // The client reads nothing: the send buffers fill and nothing moves any more.
        StalledTransferCase{"DownloadNotRead", "RETR big.bin",
                            "150 Opening data connection for big.bin.", [](DataConnection&) {}},
        StalledTransferCase{"UploadStopsSending", "STOR part.bin",
                            "150 Opening data connection for part.bin.",
                            [](DataConnection& Data) { Data.SendAll("first bytes"); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(TransferTest, APassivePortNobodyConnectsToClosesAndIsFreedAgain) {
    Server->PasvAcceptTimeout = 1;
    const std::uint16_t RangePort = FreePort();
    Server->SetPasvPortRangeStart(RangePort);
    Server->SetPasvPortRangeSize(1);
    StartEngine();
    auto Client = LoggedIn();
    auto Other = LoggedIn("bob");
    WriteFile("a.bin", "abc");

    // A transfer command waits for the connection: it gets the 425 reply.
    EXPECT_EQ(PasvPort(Client->Command("PASV")), RangePort);
    EXPECT_EQ(Client->Command("RETR a.bin"), "150 Opening data connection for a.bin.");
    EXPECT_EQ(Other->Command("NOOP"), "200 Ok. Parameter was ''.");
    EXPECT_EQ(Client->ReadReply(),
              "425 Can't open data connection; no connection within 1 seconds.");
    EXPECT_THROW(DataConnection Late(RangePort), TestClientError);

    // Without a command waiting nothing is sent; the port is freed for another session.
    EXPECT_EQ(PasvPort(Client->Command("PASV")), RangePort);
    EXPECT_EQ(Other->Command("PASV"), "500 PASV exception: 'No available PASV Ports'.");
    EXPECT_TRUE(Client->NothingArrives(milliseconds(2000)));
    EXPECT_EQ(PasvPort(Other->Command("PASV")), RangePort);
    DataConnection OtherData(RangePort);
    EXPECT_EQ(Other->Command("RETR a.bin"), "150 Opening data connection for a.bin.");
    EXPECT_EQ(OtherData.ReadAll(), "abc");
    OtherData.Close();
    EXPECT_EQ(Other->ReadReply(), "226 File sent ok");

    // The timed-out session stays and can transfer again.
    EXPECT_EQ(Client->Command("NOOP"), "200 Ok. Parameter was ''.");
    auto Data = Passive(*Client);
    EXPECT_EQ(Client->Command("RETR a.bin"), "150 Opening data connection for a.bin.");
    EXPECT_EQ(Data->ReadAll(), "abc");
    Data->Close();
    EXPECT_EQ(Client->ReadReply(), "226 File sent ok");
}

} // namespace
