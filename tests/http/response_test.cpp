/*
 * Runs a server from the shared fixture and compares the raw bytes a client gets back with what
 * the request handler left in its response record. The tests assign handler, send requests through
 * Exchange or a LoopbackClient and check the reply, so the expected strings pin the order of
 * header lines as well as their content. Body streams are tested for who frees them, and SendFile
 * for files given by path or by open descriptor. Handlers capture locals by reference, so an
 * exchange has to finish before those locals go.
 */
#include "http/http_errors.h"
#include "http_fixture.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace dualserv::http;
using dualserv::tcp::TPeerThread;

namespace {

// The whole reply to a handler that changes nothing. It has no Content-Length line, because no
// body was set.
const std::string kDefaultHead = "HTTP/1.1 200 OK\r\n"
                                 "Connection: close\r\n"
                                 "Content-Type: text/html\r\n"
                                 "Server: DualServ-HTTP/1.0\r\n"
                                 "\r\n";

struct ResponseCase {
    const char* name;
    // Runs inside the server's handler. It may throw: the error reply is then what the case
    // expects.
    std::function<void(THTTPResponseInfo&)> fill;
    std::string expected;
};

} // namespace

using ResponseTest = HttpServerFixture;

TEST_F(ResponseTest, WhatHandlersLeaveIsWrittenInOrder) {
    const std::string realmBody = "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>";
    // 15 characters of opening tags, 16 of "401 Unauthorized" and 18 of closing tags make the 49
    // that the realm case expects as Content-Length.
    ASSERT_EQ(realmBody.size(), 49u);
    // Setting Realm alone turns the status into 401 and supplies a page as body. Custom headers
    // come before Server, while Location, WWW-Authenticate and cookies come after it.
    const ResponseCase cases[] = {
        {"untouched", [](THTTPResponseInfo&) {}, kDefaultHead},
        {"body text", [](THTTPResponseInfo& r) { r.BodyText = "hello"; },
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: "
         "5\r\nServer: DualServ-HTTP/1.0\r\n\r\nhello"},
        {"unknown status", [](THTTPResponseInfo& r) { r.SetStatusCode(299); },
         "HTTP/1.1 299 Unknown Response Code\r\nConnection: close\r\nContent-Type: "
         "text/html\r\nServer: DualServ-HTTP/1.0\r\n\r\n"},
        {"realm", [](THTTPResponseInfo& r) { r.Realm = "area"; },
         "HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Type: "
         "text/html\r\nContent-Length: 49\r\nServer: DualServ-HTTP/1.0\r\nWWW-Authenticate: "
         "Basic realm=\"area\"\r\n\r\n" +
             realmBody},
        {"built-in body line",
         [](THTTPResponseInfo& r) {
             // WriteBody sends the built-in page behind a head without Content-Length and ends it
             // with a line break. The realm page above is counted and has no line break.
             r.SetStatusCode(503);
             r.WriteBody();
         },
         "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Type: "
         "text/html\r\nServer: DualServ-HTTP/1.0\r\n\r\n<HTML><BODY><B>503 Service "
         "Unavailable</B></BODY></HTML>\r\n"},
        {"custom header before Server",
         [](THTTPResponseInfo& r) {
             r.CustomHeaders.Add("X-A: 1");
             r.BodyText = "b";
             r.Location = "/l";
         },
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: "
         "1\r\nX-A: 1\r\nServer: DualServ-HTTP/1.0\r\nLocation: /l\r\n\r\nb"},
        {"cookies after the fields",
         [](THTTPResponseInfo& r) {
             auto& cookie = r.Cookies.AddServerCookie();
             cookie.Name = "n";
             cookie.Value = "v";
             // An empty content type drops the whole Content-Type line instead of writing it
             // without a value.
             r.ContentType.clear();
         },
         "HTTP/1.1 200 OK\r\nConnection: close\r\nServer: DualServ-HTTP/1.0\r\nSet-Cookie: "
         "n=v\r\n\r\n"},
        {"handler error", [](THTTPResponseInfo&) { throw std::runtime_error("boom"); },
         "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: "
         "text/html\r\nContent-Length: 4\r\nServer: DualServ-HTTP/1.0\r\n\r\nboom"},
        {"second head",
         [](THTTPResponseInfo& r) {
             // The first call sends the head, so the error from the second can no longer become a
             // 500 reply. Its message follows the 200 head as plain text.
             r.WriteHead();
             r.WriteHead();
         },
         kDefaultHead + "Header has already been written."},
    };
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server keeps running while the handler is swapped for each case. The lambda refers
        // to c, which lives for one pass of the loop.
        handler = [&](TPeerThread&, THTTPRequestInfo&, THTTPResponseInfo& r) { c.fill(r); };
        EXPECT_EQ(Exchange("GET / HTTP/1.1\r\n\r\n"), c.expected);
    }
}

TEST_F(ResponseTest, BodyStreamIsSentWholeFromItsStart) {
    handler = [](TPeerThread&, THTTPRequestInfo&, THTTPResponseInfo& r) {
        auto stream = std::make_unique<std::istringstream>(std::string(100000, 'z'));
        // Leaves the read position at the end. Sending only what remains from there would give a
        // length of 0 instead of 100000.
        stream->seekg(0, std::ios::end);
        r.BodyStream.Own(std::move(stream));
    };
    const std::string response = Exchange("GET / HTTP/1.1\r\n\r\n");
    EXPECT_NE(response.find("Content-Length: 100000\r\n"), std::string::npos);
    EXPECT_TRUE(response.ends_with("\r\n\r\n" + std::string(100000, 'z')));
}

// A stream that counts its destructions, to show who frees it and how often.
class CountedStream : public std::istringstream {
public:
    // The counter is held by reference and written in the destructor, so it must outlive the
    // stream. The tests declare it before the stream or the server's use of it.
    CountedStream(std::string text, int& destroyed)
        : std::istringstream(std::move(text)), destroyed_(destroyed) {}
    // The base destructor is virtual, so the count also rises when the stream is deleted through a
    // pointer to a base class.
    ~CountedStream() override { ++destroyed_; }

private:
    int& destroyed_;
};

TEST_F(ResponseTest, BorrowedBodyStreamOutlivesTheRequestAndIsFreedOnceByTheApplication) {
    int destroyed = 0;
    auto kept = std::make_unique<CountedStream>("kept by the application", destroyed);
    handler = [&](TPeerThread&, THTTPRequestInfo&, THTTPResponseInfo& r) {
        r.BodyStream.Borrow(*kept);
        EXPECT_FALSE(r.OwnsBodyStream());
    };
    EXPECT_TRUE(Exchange("GET / HTTP/1.1\r\n\r\n").ends_with("\r\n\r\nkept by the application"));
    server.SetActive(false); // every record of the request is gone now
    EXPECT_EQ(destroyed, 0);
    // Reading to the end can leave failbit set, and seekg does nothing on a failed stream, so the
    // state is cleared before rewinding.
    kept->clear();
    kept->seekg(0);
    std::string text;
    std::getline(*kept, text);
    EXPECT_EQ(text, "kept by the application"); // still alive: the sanitizer build checks the read
    kept.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ResponseTest, OwnedBodyStreamIsFreedOnceByTheRecord) {
    int destroyed = 0;
    handler = [&](TPeerThread&, THTTPRequestInfo&, THTTPResponseInfo& r) {
        r.BodyStream.Own(std::make_unique<CountedStream>("owned", destroyed));
        EXPECT_TRUE(r.OwnsBodyStream());
    };
    EXPECT_TRUE(Exchange("GET / HTTP/1.1\r\n\r\n").ends_with("\r\n\r\nowned"));
    // Stopping the server first lets go of the request's records, so the count is final when it is
    // read. A count of 0 would mean the stream leaked.
    server.SetActive(false);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ResponseTest, NotFoundClosesEvenWithKeepAlive) {
    server.KeepAlive = true;
    handler = [](TPeerThread&, THTTPRequestInfo&, THTTPResponseInfo& r) { r.SetStatusCode(404); };
    Start();
    LoopbackClient client(Port());
    // Both requests go out in one send, so the second is on its way before the first is answered.
    // The 404 closes the connection regardless of KeepAlive, so /b gets no reply and Seen() holds
    // one request.
    client.Send("GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.ReceiveAll(), "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Type: "
                                   "text/html\r\nServer: DualServ-HTTP/1.0\r\n\r\n");
    EXPECT_EQ(Seen().size(), 1u);
}

class SendFileTest : public HttpServerFixture {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so it needs a writable array and
        // not a string literal.
        char pattern[] = "/tmp/dualserv-http-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string MakeFile(const std::string& name, const std::string& content) {
        const std::string path = folder_ + "/" + name;
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before the path is returned. An existing file of that name is overwritten.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string folder_;
};

TEST_F(SendFileTest, FilesWithTheirLengthAndType) {
    struct Case {
        const char* name;
        std::string content;
        // Makes the handler clear ContentType, so that the type follows from the file name.
        // Otherwise the preset text/html stays, even for picture.png.
        bool emptyType;
        const char* type;
    };
    const Case cases[] = {
        {"empty.txt", "", false, "text/html"},
        {"picture.png", std::string(70000, 'p'), false, "text/html"},
        {"x.gif", "GIF89a", true, "image/gif"},
    };
    Start();
    // By path, and by a descriptor the caller opened (whose own position must not matter).
    for (const bool byDescriptor : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byDescriptor ? " by descriptor" : " by path"));
            const std::string path = MakeFile(c.name, c.content);
            handler = [&](TPeerThread& thread, THTTPRequestInfo&, THTTPResponseInfo& r) {
                if (c.emptyType) {
                    r.ContentType.clear();
                }
                if (!byDescriptor) {
                    EXPECT_EQ(server.SendFile(thread, r, path), c.content.size());
                    return;
                }
                const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                ::lseek(file, 0, SEEK_END);
                // A descriptor carries no name or length of its own here, so the caller passes
                // both; "x.gif" still yields image/gif. The handler closes the descriptor itself
                // afterwards.
                EXPECT_EQ(server.SendFile(thread, r, file, c.content.size(), c.name),
                          c.content.size());
                ::close(file);
            };
            EXPECT_EQ(
                Exchange("GET / HTTP/1.0\r\n\r\n"),
                "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: " + std::string(c.type) +
                    "\r\nContent-Length: " + std::to_string(c.content.size()) +
                    "\r\nServer: DualServ-HTTP/1.0\r\n\r\n" + c.content);
        }
    }
}

TEST_F(SendFileTest, FileThatCannotBeOpenedIsAnErrorBeforeTheHead) {
    const std::string missing = folder_ + "/missing.txt";
    handler = [&](TPeerThread& thread, THTTPRequestInfo&, THTTPResponseInfo& r) {
        // The exception leaves the handler before any head is sent, so the reply can still become
        // a 500 with the message as its body.
        server.SendFile(thread, r, missing);
    };
    const std::string response = Exchange("GET / HTTP/1.0\r\n\r\n");
    const std::string message = "Cannot open file \"" + missing + "\". No such file or directory";
    EXPECT_TRUE(response.starts_with("HTTP/1.1 500 Internal Server Error\r\n")) << response;
    EXPECT_TRUE(response.ends_with("\r\n\r\n" + message)) << response;
}
