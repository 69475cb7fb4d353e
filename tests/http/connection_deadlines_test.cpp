#include "http_fixture.h"
#include "platform/tcp/trickle_sender.h"

#include <cstdio>
#include <unistd.h>

using namespace dualserv::http;
using dualserv::tcp::TPeerThread;

namespace {

constexpr std::chrono::seconds kShort{1};
constexpr std::chrono::seconds kLong{30};

// An engine whose deadlines are short enough for a test; each case shortens the one it shows.
class DeadlineTest : public HttpServerFixture {
protected:
    void ExpectAnswered() {
        EXPECT_TRUE(Exchange("GET /ok HTTP/1.1\r\nConnection: close\r\n\r\n")
                        .starts_with("HTTP/1.1 200 OK\r\n"));
    }
};

} // namespace

// A deadline that started again with every byte would never end for this client.
TEST_F(DeadlineTest, HeadThatTricklesInIsClosedAtTheHeaderTimeoutWhileOthersAreAnswered) {
    server.HeaderTimeout = kShort;
    Start();
    LoopbackClient slow(Port());
    const TrickleSender trickle(slow, "GET /slow HTTP/1.1\r\nX-Padding: " + std::string(40, 'p'),
                                std::chrono::milliseconds(500));
    ExpectAnswered();
    EXPECT_TRUE(slow.ClosedByServer());
    ExpectAnswered();
    for (const SeenRequest& seen : Seen()) {
        EXPECT_EQ(seen.Document, "/ok");
    }
}

// Requests that stop arriving, each under the one deadline that covers where it stops; the
// other deadline is long, so that only the right one can close the connection in time.
TEST_F(DeadlineTest, RequestThatStopsArrivingIsClosedAtItsDeadline) {
    const struct {
        const char* name;
        std::string request;
        bool headStops; // else the body stops
    } cases[] = {
        {"request line", "GET /a HT", true},
        {"header block", "GET /a HTTP/1.1\r\nHost: a\r\n", true},
        {"body with a length", "POST /a HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc", false},
        {"body until the close", "POST /a HTTP/1.1\r\n\r\nabc", false},
        {"second request on a kept connection",
         "GET /first HTTP/1.1\r\n\r\nGET /second HTTP/1.1\r\nHost: a\r\n", true},
    };
    server.KeepAlive = true;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        server.SetActive(false);
        server.HeaderTimeout = row.headStops ? kShort : kLong;
        server.BodyTimeout = row.headStops ? kLong : kShort;
        Start();
        LoopbackClient client(Port());
        client.Send(row.request);
        client.ReceiveAll(); // until the close, or the client's own time-out of 5 s
        EXPECT_TRUE(client.ClosedByServer());
        for (const SeenRequest& seen : Seen()) {
            EXPECT_TRUE(seen.Document == "/first" || seen.Document == "/ok") << seen.Document;
        }
        ExpectAnswered();
    }
}

// The answer to a client that stops reading is broken off at the send timeout: with room for
// one connection only, the next client is answered once that has happened.
TEST_F(DeadlineTest, ClientThatStopsReadingIsCutOffAndFreesItsConnection) {
    constexpr std::uint64_t kLarge = 256ull << 20;
    char path[] = "/tmp/dualserv-http-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::ftruncate(file, static_cast<off_t>(kLarge)), 0);
    ::close(file);
    server.SendTimeout = kShort;
    server.MaxConnections = 1;
    handler = [&](TPeerThread& thread, THTTPRequestInfo& request, THTTPResponseInfo& response) {
        if (request.Document == "/large") {
            server.SendFile(thread, response, path);
        }
    };
    Start();
    LoopbackClient stalled(Port());
    stalled.Send("GET /large HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(stalled.ReceiveHead().starts_with("HTTP/1.1 200 OK\r\n")); // and reads no more
    ExpectAnswered();
    EXPECT_LT(stalled.ReceiveAll().size(), kLarge);
    ::unlink(path);
}
