// TLS on TCustomAsyncSocket with an OpenSSL client on a thread of its own (the io_context runs on
// the test thread): plaintext OpenSSL holds after a read is delivered without the descriptor
// turning readable, a file goes out exactly in pieces, and Shutdown(1) ends with close_notify.
#include "net_test_support.h"
#include "platform/tls/server_context.h"
#include "support/tls_test_connection.h"
#include "support/tls_test_files.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

using namespace nettest;

namespace {

class TlsSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        ListenOnLoopback(Listener);
        Listener.OnSessionAvailable = [this](TCustomAsyncSocket& Sender, int) {
            Server.SetHSocket(Sender.Accept());
            Server.StartTls(*Context, {});
        };
        Server.OnTlsHandshakeDone = [this](TCustomAsyncSocket&, int Error) {
            HandshakeError = Error;
        };
    }
    // Runs Talk as the client on its own thread, the engine here until Done; then closes.
    void WithClient(const std::function<void(ftptest::TlsTestConnection&)>& Talk,
                    const std::function<bool()>& Done) {
        std::thread Client([&] {
            ftptest::TlsTestConnection Connection(PortOf(Listener));
            EXPECT_TRUE(Connection.Handshake(ClientContext));
            Talk(Connection);
        });
        EXPECT_TRUE(RunUntil(Io, Done));
        Server.Close(); // ends any read the client still waits in
        Client.join();
    }

    dualserv::testing::TTlsTestFiles Files;
    std::shared_ptr<dualserv::tls::TServerContext> Context =
        dualserv::tls::TServerContext::Load(Files.Certificate(), Files.Key());
    ftptest::TlsClientContext ClientContext{Files.Certificate()};
    asio::io_context Io;
    TAsyncSocket Listener{Io, "Listener"};
    TAsyncSocket Server{Io, "Server"};
    int HandshakeError = -1;
};

// Fault caught: after a small read OpenSSL holds the rest of the record; waiting for the
// descriptor to turn readable again stalls, since the client sends nothing more.
TEST_F(TlsSocketTest, SmallReadsTakeEveryByteOpenSslHolds) {
    std::string Received;
    Server.OnDataAvailable = [&](TCustomAsyncSocket& Sender, int) {
        char Piece[7];
        const int Count = Sender.Receive(Piece, sizeof(Piece));
        if (Count > 0)
            Received.append(Piece, static_cast<std::size_t>(Count));
    };
    const std::string Sent(20000, 'x');
    WithClient(
        [&](ftptest::TlsTestConnection& Client) {
            Client.SendRaw(Sent);
            Client.ReadSome(); // holds the connection open until the server closes
        },
        [&] { return Received.size() == Sent.size(); });
    EXPECT_EQ(HandshakeError, 0);
}

TEST_F(TlsSocketTest, AFileGoesOutExactlyAndShutdownSendsCloseNotify) {
    std::string Content;
    for (int I = 0; Content.size() < 700 * 1024; ++I)
        Content += std::to_string(I) + ",";
    const std::string Path = Files.Write("file.bin", Content);
    std::FILE* File = std::fopen(Path.c_str(), "rb");
    ASSERT_NE(File, nullptr);
    Server.OnTlsHandshakeDone = [&](TCustomAsyncSocket& Sender, int Error) {
        HandshakeError = Error;
        Sender.SendStr("head:");
        Sender.SendFile(::fileno(File), 0, static_cast<std::int64_t>(Content.size()));
        Sender.Shutdown(1);
    };
    std::string Received;
    bool CloseNotify = false;
    std::atomic<bool> ClientDone = false;
    WithClient(
        [&](ftptest::TlsTestConnection& Client) {
            Received = Client.ReadAll();
            CloseNotify = Client.CloseNotifyReceived();
            ClientDone = true;
        },
        [&] { return ClientDone.load(); });
    std::fclose(File);
    EXPECT_EQ(HandshakeError, 0);
    EXPECT_TRUE(Received == "head:" + Content) << Received.size();
    EXPECT_TRUE(CloseNotify);
}

} // namespace
