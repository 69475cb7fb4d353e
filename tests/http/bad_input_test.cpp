#include "http_fixture.h"

using namespace dualserv::http;

namespace {

// Bad input against a running engine: each case must be closed without reaching the handler,
// and the engine must go on answering others.
class BadInputTest : public HttpServerFixture {
protected:
    void SetUp() override { Start(); }

    void ExpectStillAnswering() {
        EXPECT_TRUE(Exchange("GET /ok HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));
        EXPECT_EQ(LastSeen().Document, "/ok");
    }

    // Sends `chunk` again and again until the server stops taking it or `total` bytes have gone.
    std::uint64_t Stream(LoopbackClient& client, const std::string& chunk, std::uint64_t total) {
        std::uint64_t sent = 0;
        while (sent < total && client.Send(chunk)) {
            sent += chunk.size();
        }
        return sent;
    }
};

} // namespace

TEST_F(BadInputTest, OverlongRequestLineIsClosedUnanswered) {
    const std::string line = "GET /" + std::string(16371, 'a') + " HTTP/1.1";
    ASSERT_EQ(line.size(), 16385u);
    EXPECT_EQ(Exchange(line + "\r\n\r\n"), "");
    EXPECT_TRUE(Seen().empty());
    ExpectStillAnswering();
}

TEST_F(BadInputTest, EndlessHeaderBlockIsCutOffAtItsLimit) {
    LoopbackClient client(Port());
    client.Send("GET / HTTP/1.1\r\n");
    std::string lines;
    for (int i = 0; i < 1000; ++i) {
        lines += "X-Header-" + std::to_string(i) + ": some value\r\n";
    }
    // 100,000 lines of about 25 bytes: more than the 1 MiB the engine keeps.
    Stream(client, lines, 100 * lines.size());
    client.Send("\r\n");
    EXPECT_TRUE(client.ClosedByServer());
    EXPECT_TRUE(Seen().empty());
    ExpectStillAnswering();
}

TEST_F(BadInputTest, HugePostWithoutLengthIsCutOffAtTheBodyLimit) {
    LoopbackClient client(Port());
    client.Send("POST /upload HTTP/1.1\r\n\r\n");
    const std::uint64_t gibibyte = 1ull << 30;
    const std::uint64_t sent = Stream(client, std::string(1 << 20, 'b'), gibibyte);
    EXPECT_LT(sent, gibibyte) << "the engine kept reading past its limit";
    EXPECT_GE(sent, TCustomHTTPServer::kDefaultMaxBodyBytes);
    EXPECT_TRUE(Seen().empty());
    ExpectStillAnswering();
}

TEST_F(BadInputTest, LengthOverTheLimitIsRefusedBeforeReading) {
    EXPECT_TRUE(Exchange("POST / HTTP/1.1\r\nContent-Length: 100000000000\r\n\r\nabc")
                    .starts_with("HTTP/1.1 413 Request Entity To Long\r\n"));
    EXPECT_TRUE(Seen().empty());
    ExpectStillAnswering();
}

TEST_F(BadInputTest, ResetMidRequestLeavesTheServerServing) {
    {
        LoopbackClient client(Port());
        client.Send("POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\npartial");
        client.Reset();
    }
    ExpectStillAnswering();
    EXPECT_EQ(Seen().size(), 1u);
}

TEST_F(BadInputTest, SilentAndHalfSentClientsDoNotBlockOthers) {
    LoopbackClient silent(Port());
    LoopbackClient halfway(Port());
    halfway.Send("GET /halfway HT");
    ExpectStillAnswering();
    // A client that has not spoken yet is served as soon as it does.
    silent.Send("GET /late HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(silent.ReceiveAll().starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(LastSeen().Document, "/late");
    // One that is inside its request is closed at deactivation.
    server.SetActive(false);
    EXPECT_TRUE(halfway.ClosedByServer());
}
