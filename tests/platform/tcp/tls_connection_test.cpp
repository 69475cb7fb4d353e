#include "platform/tcp/function_server.h"
#include "platform/tcp/tcp_errors.h"
#include "platform/tls/server_context.h"
#include "support/tls_test_files.h"

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using namespace dualserv::tcp;

namespace {

// A blocking TLS client over loopback that trusts any certificate; each of its writes is one
// TLS record (up to 16 KiB).
class TlsLoopbackClient {
public:
    explicit TlsLoopbackClient(std::uint16_t port)
        : context_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free),
          socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        timeval timeout{5, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            throw std::runtime_error("connect failed");
        }
        connection_.reset(SSL_new(context_.get()));
        SSL_set_fd(connection_.get(), socket_);
        if (SSL_connect(connection_.get()) != 1) {
            throw std::runtime_error("handshake failed");
        }
    }
    ~TlsLoopbackClient() {
        connection_.reset();
        ::close(socket_);
    }
    TlsLoopbackClient(const TlsLoopbackClient&) = delete;
    TlsLoopbackClient& operator=(const TlsLoopbackClient&) = delete;

    void SendRecord(const std::string& data) {
        ASSERT_EQ(SSL_write(connection_.get(), data.data(), static_cast<int>(data.size())),
                  static_cast<int>(data.size()));
    }

private:
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context_;
    std::unique_ptr<SSL, void (*)(SSL*)> connection_{nullptr, SSL_free};
    int socket_;
};

// OpenSSL reads a whole record from the socket even when the reader's buffer takes only part of
// it; the rest waits inside OpenSSL and never makes the socket readable again. A wait for input
// that only asks the socket would then sleep until its deadline while a request is there.
TEST(TlsConnection, InputHeldByOpenSslCountsAsInput) {
    dualserv::testing::TTlsTestFiles files;
    const auto context = dualserv::tls::TServerContext::Load(files.Certificate(), files.Key());
    std::promise<std::string> result;
    FunctionServer server([&](TPeerThread& thread) {
        auto& connection = thread.Connection();
        try {
            connection.SetReadDeadline(TTCPConnection::TClock::now() + std::chrono::seconds(10));
            const std::size_t first = connection.ReadLn(kReadBufferSize).size();
            connection.SetReadDeadline(TTCPConnection::TClock::now() + std::chrono::seconds(10));
            const bool input = connection.AwaitInput();
            result.set_value(std::to_string(first) + (input ? " " + connection.ReadLn() : " none"));
        } catch (const std::exception& error) {
            result.set_value(std::string("error: ") + error.what());
        }
    });
    server.TlsContext = context;
    server.SetActive(true);
    TlsLoopbackClient client(server.Port());
    // The first line fills the read buffer to its last byte, so the third record's tail, the
    // second line, stays inside OpenSSL.
    const std::size_t firstRecord = 100;
    const std::size_t secondRecord = 16384;
    const std::size_t lastPart = kReadBufferSize - firstRecord - secondRecord - 1;
    client.SendRecord(std::string(firstRecord, 'a'));
    client.SendRecord(std::string(secondRecord, 'b'));
    client.SendRecord(std::string(lastPart, 'c') + "\nsecond\n");
    auto future = result.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(future.get(), std::to_string(kReadBufferSize - 1) + " second");
}

} // namespace
