#include "http_fixture.h"
#include "support/sanitizer_build.h"

#include <fstream>
#include <sstream>

using namespace dualserv::http;
using dualserv::tcp::TPeerThread;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// Resident memory of this process, from /proc/self/status.
std::uint64_t ResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stoull(line.substr(6)) * 1024; // the kernel counts kB
        }
    }
    return 0;
}

std::string Chunk(const std::string& data) {
    std::ostringstream size;
    size << std::hex << data.size();
    return size.str() + "\r\n" + data + "\r\n";
}

// Request bodies against a running engine whose handler answers "ok".
class RequestBodyTest : public HttpServerFixture {
protected:
    RequestBodyTest() {
        handler = [](TPeerThread&, THTTPRequestInfo&, THTTPResponseInfo& response) {
            response.BodyText = "ok";
        };
        server.OnCommandDone = [this](const THTTPRequestInfo&, const THTTPResponseInfo& response,
                                      std::uint64_t) {
            std::lock_guard lock(doneMutex_);
            doneStatus_ = response.StatusCode();
        };
    }
    // The engine's threads call OnCommandDone after the answer has left: they must be gone
    // before the members it uses.
    ~RequestBodyTest() override { server.SetActive(false); }

    int LastDoneStatus() {
        std::lock_guard lock(doneMutex_);
        return doneStatus_;
    }

    // Sends a body of `size` bytes in pieces of at most 1 MiB, as its framing wants it.
    static void SendBody(LoopbackClient& client, std::uint64_t size, bool chunked) {
        const std::string piece(kMiB, 'b');
        for (std::uint64_t sent = 0; sent < size; sent += kMiB) {
            const std::string data = piece.substr(0, std::min(kMiB, size - sent));
            ASSERT_TRUE(client.Send(chunked ? Chunk(data) : data));
        }
    }

private:
    std::mutex doneMutex_;
    int doneStatus_ = 0;
};

} // namespace

// A body that cannot be taken is answered with its status alone and the connection closes: what
// is left of the body could not be told from a next request. The handler never sees it.
TEST_F(RequestBodyTest, RefusedBodiesAreAnsweredAndTheConnectionCloses) {
    struct Case {
        const char* Name;
        std::string Request;
        const char* StatusLine;
    };
    const std::string post = "POST /up HTTP/1.1\r\n";
    const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
    const Case cases[] = {
        // Only the head is sent: the answer comes before a byte of the body.
        {"declared length over the cap", post + "Content-Length: 1001\r\n\r\n",
         "HTTP/1.1 413 Request Entity To Long"},
        {"over the cap, waiting for 100 Continue",
         post + "Content-Length: 1001\r\nExpect: 100-continue\r\n\r\n",
         "HTTP/1.1 413 Request Entity To Long"},
        {"chunk announced over the cap", chunked + "3e9\r\n",
         "HTTP/1.1 413 Request Entity To Long"},
        {"chunks that add up over the cap", chunked + Chunk(std::string(600, 'x')) + "258\r\n",
         "HTTP/1.1 413 Request Entity To Long"},
        {"bad chunk size", chunked + "zz\r\n", "HTTP/1.1 400 Bad Request"},
        {"chunk data without CR LF", chunked + "3\r\nabcd", "HTTP/1.1 400 Bad Request"},
        {"coding other than chunked", post + "Transfer-Encoding: gzip\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"codings around chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"chunked with a length",
         post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
    };
    server.MaxBodyBytes = 1000;
    server.KeepAlive = true;
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        LoopbackClient client(Port());
        ASSERT_TRUE(client.Send(c.Request));
        const std::string head = client.ReceiveHead();
        EXPECT_TRUE(head.starts_with(std::string(c.StatusLine) + "\r\n")) << head;
        EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("\r\nContent-Length: 0\r\n"), std::string::npos) << head;
        EXPECT_TRUE(client.ClosedByServer());
        EXPECT_EQ(LastDoneStatus(), std::stoi(std::string(c.StatusLine).substr(9, 3)));
    }
    EXPECT_TRUE(Seen().empty());
}

// curl and other clients send a chunked body when they do not know its size in advance; the
// answer must not wait for the client to close.
TEST_F(RequestBodyTest, ChunkedBodyIsDecodedAndTheNextRequestFollowsOnTheConnection) {
    server.KeepAlive = true;
    Start();
    LoopbackClient client(Port());
    client.Send("POST /form HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Transfer-Encoding: chunked\r\n\r\n3\r\na=1\r\n4;ext=1\r\n&b=2\r\n0\r\n"
                "X-Trailer: dropped\r\n\r\nGET /next HTTP/1.1\r\n\r\n");
    for (const char* document : {"/form", "/next"}) {
        SCOPED_TRACE(document);
        EXPECT_TRUE(client.ReceiveHead().starts_with("HTTP/1.1 200 OK\r\n"));
        EXPECT_EQ(client.Receive(2), "ok");
    }
    const std::vector<SeenRequest> seen = Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].FormText, "a=1&b=2");
    EXPECT_EQ(seen[0].Params, (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(seen[1].Document, "/next");
}

// A client that asks to wait sends its body only after "100 Continue"; without it, it would
// stall until its own time-out.
TEST_F(RequestBodyTest, ClientWaitingToSendItsBodyIsToldToContinue) {
    for (const bool keepAlive : {false, true}) {
        SCOPED_TRACE(keepAlive ? "keep-alive" : "one request per connection");
        server.SetActive(false);
        server.KeepAlive = keepAlive;
        Start();
        LoopbackClient client(Port());
        client.Send("POST /up HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
        EXPECT_EQ(client.ReceiveHead(), "HTTP/1.1 100 Continue\r\n\r\n");
        client.Send("hello");
        EXPECT_TRUE(client.ReceiveHead().starts_with("HTTP/1.1 200 OK\r\n"));
        EXPECT_EQ(LastSeen().FormText, "hello");
    }
}

// With DiscardBodies the body passes through the read buffer and is dropped: the engine holds
// none of it while it waits for the rest, whatever its size, and reads exactly its bytes.
TEST_F(RequestBodyTest, DiscardedBodyIsNotKeptWhileTheRestIsAwaited) {
    server.DiscardBodies = true;
    server.MaxBodyBytes = 64 * kMiB;
    server.KeepAlive = true;
    Start();
    const std::uint64_t bodySize = 48 * kMiB;
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with a length");
        LoopbackClient client(Port());
        const std::uint64_t before = ResidentBytes();
        client.Send("POST /up HTTP/1.1\r\n" +
                    (chunked ? std::string("Transfer-Encoding: chunked\r\n")
                             : "Content-Length: " + std::to_string(bodySize + 1) + "\r\n") +
                    "\r\n");
        SendBody(client, bodySize, chunked);
        // Kept, the body would be here now, less what the sockets still hold.
        if (!kSanitizerBuild) {
            EXPECT_LT(ResidentBytes(), before + 16 * kMiB);
        }
        client.Send(chunked ? Chunk("b") + "0\r\n\r\n" : "b");
        client.Send("GET /next HTTP/1.1\r\n\r\n");
        for (int answer = 0; answer < 2; ++answer) {
            EXPECT_TRUE(client.ReceiveHead().starts_with("HTTP/1.1 200 OK\r\n"));
            EXPECT_EQ(client.Receive(2), "ok");
        }
        const std::vector<SeenRequest> seen = Seen();
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen[seen.size() - 2].Document, "/up");
        EXPECT_TRUE(seen[seen.size() - 2].FormText.empty());
        EXPECT_EQ(seen.back().Document, "/next");
    }
}
