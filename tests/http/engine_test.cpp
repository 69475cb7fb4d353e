/*
 * Sends raw requests to a running engine and compares both what the handler was given and the
 * exact bytes that came back. Most tests use Exchange for one request and read the record through
 * LastSeen; those that need several steps on a connection call Start first and drive a
 * LoopbackClient themselves. Together they cover request parsing, parameters, cookies,
 * credentials, other commands and the rules for keeping or closing a connection.
 */
#include "http_fixture.h"

using namespace dualserv::http;
using dualserv::tcp::TPeerThread;

using EngineTest = HttpServerFixture;

TEST_F(EngineTest, RequestLinesAndTargets) {
    struct Case {
        const char* request;
        const char* command;
        const char* document;
        const char* version;
        const char* query;
    };
    // The version is what follows the last blank, which lets a target hold blanks; in "GET /x" the
    // only blank is also the last, so "/x" becomes the version and the document is empty. A plus
    // turns into a blank before percent decoding, or "%2B" would end up as a blank too. The query
    // text stays undecoded, and lines may end in LF alone.
    const Case cases[] = {
        {"get /a.txt HTTP/1.0\r\n\r\n", "GET", "/a.txt", "HTTP/1.0", ""},
        {"GET /a b.txt HTTP/1.1\r\n\r\n", "GET", "/a b.txt", "HTTP/1.1", ""},
        {"GET /x\r\n\r\n", "GET", "", "/x", ""},
        {"HEAD /a+b.txt HTTP/1.1\r\n\r\n", "HEAD", "/a b.txt", "HTTP/1.1", ""},
        {"GET /a%2Bb.txt?x=%20 HTTP/1.1\r\n\r\n", "GET", "/a+b.txt", "HTTP/1.1", "x=%20"},
        {"GET /dir%5Cfile HTTP/1.1\n\n", "GET", "/dir\\file", "HTTP/1.1", ""},
    };
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_TRUE(Exchange(c.request).starts_with("HTTP/1.1 200 OK\r\n"));
        const SeenRequest seen = LastSeen();
        EXPECT_EQ(seen.Command, c.command);
        EXPECT_EQ(seen.Document, c.document);
        EXPECT_EQ(seen.Version, c.version);
        EXPECT_EQ(seen.QueryText, c.query);
        EXPECT_EQ(seen.ClientAddress, "127.0.0.1");
    }
}

TEST_F(EngineTest, AbsoluteTargetNamesTheHostWhenNoHostFieldCame) {
    Exchange("GET http://example.org:8080/x/y.txt HTTP/1.1\r\n\r\n");
    EXPECT_EQ(LastSeen().Document, "/x/y.txt");
    // The port is dropped from the host name. In the next request the Host field wins over the
    // target.
    EXPECT_EQ(LastSeen().Host, "example.org");
    Exchange("GET http://example.org:8080/x/y.txt HTTP/1.1\r\nHost: other\r\n\r\n");
    EXPECT_EQ(LastSeen().Host, "other");
}

TEST_F(EngineTest, ParametersFromQueryAndFormBody) {
    Exchange("GET /f?a=1&b=x%20y&&c HTTP/1.1\r\n\r\n");
    EXPECT_EQ(LastSeen().Document, "/f");
    EXPECT_EQ(LastSeen().QueryText, "a=1&b=x%20y&&c");
    // Items are decoded after the split at "&". Two in a row leave an empty item, and a name
    // without "=" is kept as it is.
    EXPECT_EQ(LastSeen().Params, (std::vector<std::string>{"a=1", "b=x y", "", "c"}));

    // Body and query are joined by CR LF, so the last body item and the first query item merge.
    Exchange("POST /f?c=2 HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
             "Content-Length: 5\r\n\r\na=1&b");
    EXPECT_EQ(LastSeen().FormText, "a=1&b");
    // The split is at "&" only, so the CR LF between body and query stays inside an item.
    EXPECT_EQ(LastSeen().ParamText, "a=1&b\r\nc=2");
    EXPECT_EQ(LastSeen().Params, (std::vector<std::string>{"a=1", "b\r\nc=2"}));

    // Another content type: parameters come from the query alone.
    Exchange("POST /f?c=2 HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nx=1");
    EXPECT_EQ(LastSeen().Params, (std::vector<std::string>{"c=2"}));
    EXPECT_EQ(LastSeen().FormText, "x=1");
}

TEST_F(EngineTest, PostWithoutLengthIsReadUntilTheClientCloses) {
    Start();
    LoopbackClient client(Port());
    client.Send("POST /up HTTP/1.1\r\n\r\nuntil the end");
    client.CloseSending();
    EXPECT_EQ(client.ReceiveAll(), "") << "the connection is gone once the body ended";
    // No answer tells the client that the handler has run, so the test waits for the record before
    // it reads it.
    ASSERT_TRUE(WaitSeen(1));
    EXPECT_EQ(LastSeen().FormText, "until the end");
}

TEST_F(EngineTest, CookiesFromEveryCookieField) {
    Exchange("GET / HTTP/1.1\r\nCookie: a=1; b=2\r\nX: y\r\ncookie: c=3\r\n\r\n");
    EXPECT_EQ(LastSeen().Cookies, (std::vector<std::string>{"a=1", "b=2", "c=3"}));
}

TEST_F(EngineTest, BasicCredentialsAndRefusedSchemes) {
    // "user:pa:ss" in Base64, scheme in lower case.
    Exchange("GET / HTTP/1.1\r\nAuthorization: basic dXNlcjpwYTpzcw==\r\n\r\n");
    EXPECT_TRUE(LastSeen().HasCredentials);
    EXPECT_EQ(LastSeen().AuthUser, "user");
    // Only the first colon separates user and password, so the password may hold more of them.
    EXPECT_EQ(LastSeen().AuthPassword, "pa:ss");

    // The first request is already recorded, so the count must stay the same rather than be zero.
    const auto before = Seen().size();
    EXPECT_EQ(Exchange("GET / HTTP/1.1\r\nAuthorization: Digest username=\"u\"\r\n\r\n"), "");
    EXPECT_EQ(Seen().size(), before) << "the handler must not run";
}

TEST_F(EngineTest, OtherCommandsGoToOnCommandOtherUnanswered) {
    std::mutex mutex;
    std::vector<std::string> others;
    server.OnCommandOther = [&](TPeerThread&, const std::string& command, const std::string& data,
                                const std::string& version) {
        // The callback runs for the engine's connection, so the list is locked here and again
        // where the test reads it.
        std::lock_guard lock(mutex);
        others.push_back(command + "|" + data + "|" + version);
    };
    EXPECT_EQ(Exchange("put /x%20y?q HTTP/1.1\r\n\r\n"), "");
    server.OnCommandOther = nullptr;
    EXPECT_EQ(Exchange("OPTIONS * HTTP/1.1\r\n\r\n"), "");
    EXPECT_EQ(Exchange("\r\n"), "") << "an empty request line closes the connection";
    std::lock_guard lock(mutex);
    // The command is passed in upper case, but the target comes raw, with its "%20" and query in
    // place.
    EXPECT_EQ(others, (std::vector<std::string>{"PUT|/x%20y?q|HTTP/1.1"}));
    EXPECT_TRUE(Seen().empty());
}

TEST_F(EngineTest, KeepAliveAnswersRequestsInOrderOnOneConnection) {
    server.KeepAlive = true;
    handler = [](TPeerThread&, THTTPRequestInfo& request, THTTPResponseInfo& response) {
        response.BodyText = request.Document;
        if (request.Document == "/last") {
            // The handler can end a kept connection itself, which lets ReceiveAll below return.
            response.SetCloseConnection(true);
        }
    };
    Start();
    LoopbackClient client(Port());
    client.Send("GET /one HTTP/1.1\r\n\r\nGET /two HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Type: "
                             "text/html\r\nContent-Length: 4\r\nServer: DualServ-HTTP/1.0\r\n\r\n";
    // The connection stays open after two answers, so the test asks for an exact count: two heads
    // and the 4 bytes each of "/one" and "/two".
    EXPECT_EQ(client.Receive(2 * head.size() + 8), head + "/one" + head + "/two");
    client.Send("GET /last HTTP/1.1\r\n\r\n");
    const std::string last = client.ReceiveAll();
    EXPECT_TRUE(last.starts_with("HTTP/1.1 200 OK\r\nConnection: close\r\n")) << last;
    EXPECT_TRUE(last.ends_with("/last"));
}

// Who ends a kept connection: the client (Connection: close, HTTP/1.0 without keep-alive), the
// cap on requests, or the idle timeout. Each row sends its requests at once, pipelined.
TEST_F(EngineTest, KeepAliveEndsWhenTheClientOrTheLimitsSaySo) {
    server.KeepAlive = true;
    server.MaxKeepAliveRequests = 3;
    // Short, because the last row ends only when this timeout closes the connection.
    server.KeepAliveTimeout = std::chrono::milliseconds(200);
    handler = [](TPeerThread&, THTTPRequestInfo& request, THTTPResponseInfo& response) {
        response.BodyText = request.Document;
    };
    struct Case {
        const char* name;
        std::string requests;
        // The list also shows how many requests were answered: with four sent and a cap of three,
        // the third answer says close and the fourth request gets none.
        std::vector<std::string> connectionFields; // of the answers, in order, until the close
    };
    std::string fourRequests;
    for (int i = 0; i < 4; ++i) {
        fourRequests += "GET /n HTTP/1.1\r\n\r\n";
    }
    const Case cases[] = {
        {"close from the client",
         "GET /a HTTP/1.1\r\nConnection: close\r\n\r\nGET /b HTTP/1.1\r\n\r\n",
         {"close"}},
        {"close among other tokens", "GET /a HTTP/1.1\r\nConnection: TE, Close\r\n\r\n", {"close"}},
        {"HTTP/1.0", "GET /a HTTP/1.0\r\n\r\nGET /b HTTP/1.0\r\n\r\n", {"close"}},
        {"HTTP/1.0 asking to keep it",
         "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /b HTTP/1.0\r\n\r\n",
         {"keep-alive", "close"}},
        {"the cap of three", fourRequests, {"keep-alive", "keep-alive", "close"}},
        {"idle after one", "GET /a HTTP/1.1\r\n\r\n", {"keep-alive"}}, // closed by the timeout
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(Port());
        client.Send(c.requests);
        const std::string answers = client.ReceiveAll();
        std::vector<std::string> fields;
        // Collects the value of each Connection field in turn, from behind the blank to the end of
        // its line. The bodies are only short document names, so they cannot add a false match.
        for (std::size_t at = answers.find("Connection: "); at != std::string::npos;
             at = answers.find("Connection: ", at + 1)) {
            const std::size_t start = at + std::string("Connection: ").size();
            fields.push_back(answers.substr(start, answers.find("\r\n", start) - start));
        }
        EXPECT_EQ(fields, c.connectionFields);
    }
}

// Without keep-alive the answer is held back to leave with the FIN; input the engine never read
// must not turn the close into a reset that throws the answer away.
TEST_F(EngineTest, AnswerArrivesWholeThoughTheClientSentMoreThanWasRead) {
    handler = [](TPeerThread&, THTTPRequestInfo& request, THTTPResponseInfo& response) {
        response.BodyText = request.Document;
    };
    const std::string answer =
        Exchange("GET /one HTTP/1.1\r\n\r\nGET /two HTTP/1.1\r\n\r\n" + std::string(100000, 'x'));
    // The comparison is exact: the first answer must be complete, and the second request, though
    // it arrived with the first, must not be answered.
    EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\n"
                      "Content-Length: 4\r\nServer: DualServ-HTTP/1.0\r\n\r\n/one");
}

TEST_F(EngineTest, ServerSoftwareNamesTheServerField) {
    server.ServerSoftware = "Test/2";
    // The line ends on both sides make sure that the field stands on a line of its own and holds
    // nothing but the configured text.
    EXPECT_NE(Exchange("GET / HTTP/1.1\r\n\r\n").find("\r\nServer: Test/2\r\n"), std::string::npos);
}
