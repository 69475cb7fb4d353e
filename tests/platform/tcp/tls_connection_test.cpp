#include "platform/tcp/function_server.h"
#include "platform/tcp/tcp_errors.h"
#include "platform/tcp/tls_loopback_client.h"
#include "platform/tls/server_context.h"
#include "support/tls_test_files.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>

using namespace dualserv::tcp;

namespace {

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
