#include "platform/tcp/function_server.h"
#include "platform/tcp/loopback_client.h"
#include "platform/tcp/tls_loopback_client.h"
#include "platform/tls/server_context.h"
#include "support/tls_test_files.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace dualserv::tcp;

namespace {

// The first bytes of a ClientHello: a record header that announces 512 bytes, which never come.
const std::string kHalfClientHello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);

// A TLS server that answers the first line of each connection with the same line.
class HandshakeRoomTest : public ::testing::Test {
protected:
    void Start(unsigned maxConnections, std::chrono::milliseconds handshakeTimeout) {
        server_ = std::make_unique<FunctionServer>([](TPeerThread& thread) {
            auto& connection = thread.Connection();
            connection.SetReadDeadline(TTCPConnection::TClock::now() + std::chrono::seconds(10));
            connection.WriteLn(connection.ReadLn());
        });
        server_->TlsContext =
            dualserv::tls::TServerContext::Load(files_.Certificate(), files_.Key());
        server_->MaxConnections = maxConnections;
        server_->HandshakeTimeout = handshakeTimeout;
        server_->SetActive(true);
    }

    std::uint16_t Port() const { return server_->Port(); }

    // Connections whose clients sent the start of a ClientHello and then nothing.
    std::vector<std::unique_ptr<LoopbackClient>> Stalled(int count) const {
        std::vector<std::unique_ptr<LoopbackClient>> clients;
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<LoopbackClient>(Port()));
            EXPECT_TRUE(clients.back()->Send(kHalfClientHello));
        }
        return clients;
    }

    dualserv::testing::TTlsTestFiles files_;
    std::unique_ptr<FunctionServer> server_;
};

// SECURITY: clients that start a handshake and stall must not take the connections that the
// cap leaves for clients being served.
TEST_F(HandshakeRoomTest, StalledHandshakesTakeNoConnectionOfTheCap) {
    Start(2, std::chrono::seconds(30));
    const auto stalled = Stalled(4);
    TlsLoopbackClient client(Port());
    client.SendRecord("hello\n");
    EXPECT_EQ(client.ReceiveLine(), "hello\r\n");
}

TEST_F(HandshakeRoomTest, HandshakeOrRequestNotThereByTheTimeoutIsClosed) {
    Start(4, std::chrono::milliseconds(300));
    const auto stalled = Stalled(1);
    TlsLoopbackClient silent(Port()); // handshakes, then asks nothing
    EXPECT_TRUE(stalled[0]->ClosedByServer());
    EXPECT_TRUE(silent.ClosedByServer());
}

// A connection that waits for its client passes the turn on, and its handshake room with it.
TEST_F(HandshakeRoomTest, ConnectionThatWaitsLeavesTheRoomToOthers) {
    Start(4, std::chrono::seconds(30));
    TlsLoopbackClient slow(Port());
    slow.SendRecord("par");
    TlsLoopbackClient quick(Port());
    quick.SendRecord("hello\n");
    EXPECT_EQ(quick.ReceiveLine(), "hello\r\n");
    slow.SendRecord("tial\n");
    EXPECT_EQ(slow.ReceiveLine(), "partial\r\n");
}

TEST_F(HandshakeRoomTest, DeactivationClosesWaitingConnections) {
    Start(4, std::chrono::seconds(30));
    const auto stalled = Stalled(3);
    TlsLoopbackClient silent(Port());
    ASSERT_NO_THROW(server_->SetActive(false));
    for (const auto& client : stalled) {
        EXPECT_TRUE(client->ClosedByServer());
    }
    EXPECT_TRUE(silent.ClosedByServer());
}

} // namespace
