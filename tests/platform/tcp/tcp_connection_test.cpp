/*
 * Drives the line, stream, file and time-out operations of a server-side TTCPConnection over real
 * loopback sockets. A FunctionServer runs the operation under test while the test body plays the
 * client with raw bytes, half-closes and resets. The outcome, a value or an error text, comes back
 * to the test thread through a promise and is compared there. A promise takes one value only, so
 * each server here gets a single client.
 */
#include "platform/tcp/function_server.h"
#include "platform/tcp/loopback_client.h"
#include "platform/tcp/tcp_errors.h"
#include "platform/tcp/trickle_sender.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace dualserv::tcp;

namespace {

// Runs one server-side operation on the first accepted connection and hands back its result
// or its error message.
class ConnectionFixture : public ::testing::Test {
protected:
    // Returns with the client connected while the operation may already be running on the server's
    // side. The operation's result must convert to std::string. Call it once per test, since
    // result_ can be set only once.
    template <typename Operation> void Serve(Operation operation) {
        server_ = std::make_unique<FunctionServer>([this, operation](TPeerThread& thread) {
            try {
                result_.set_value(operation(thread.Connection()));
            } catch (const std::exception& error) {
                // An exception that leaves the operation becomes text, which tests compare as
                // "error: " plus the message. Tests that care about the exception's type catch it
                // inside the operation instead.
                result_.set_value("error: " + std::string(error.what()));
            }
        });
        server_->SetActive(true);
        client_ = std::make_unique<LoopbackClient>(server_->Port());
    }

    // Can be called once per test: a promise hands out its future a single time and throws on a
    // second request. An operation that hangs gives "timed out" after five seconds rather than
    // blocking here.
    std::string Result() {
        auto future = result_.get_future();
        if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            return "timed out";
        }
        return future.get();
    }

    LoopbackClient& Client() { return *client_; }

private:
    // The order of these members matters, as they are destroyed from the last to the first. The
    // client goes first, which closes its socket and ends a read still waiting for it; then the
    // server goes, whose function uses result_; the promise must outlive both.
    std::promise<std::string> result_;
    std::unique_ptr<FunctionServer> server_;
    std::unique_ptr<LoopbackClient> client_;
};

// The brackets make empty lines and leftover CRs visible in the joined text.
std::string JoinLines(TTCPConnection& connection, int count) {
    std::string joined;
    for (int i = 0; i < count; ++i) {
        joined += "[" + connection.ReadLn() + "]";
    }
    return joined;
}

} // namespace

// Line cutters break where a CR LF or a line arrives split over two reads: split the input at
// every byte position.
TEST(TcpConnectionLines, LinesSurviveEverySplitPosition) {
    // Four lines in 30 bytes: one ended by CR LF, one by a bare LF, one with an extra CR that must
    // stay in the text, and an empty one. Split 15, for example, falls between the first CR and
    // its LF.
    const std::string input = "GET / HTTP/1.0\r\nHost: a\nx\r\r\n\r\n";
    for (std::size_t split = 1; split < input.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        // Declared before the server, whose function refers to it, so that it is destroyed after
        // the server.
        std::promise<std::string> result;
        FunctionServer server(
            [&](TPeerThread& thread) { result.set_value(JoinLines(thread.Connection(), 4)); });
        server.SetActive(true);
        LoopbackClient client(server.Port());
        client.Send(input.substr(0, split));
        // TCP may hand over both pieces as one; the pause gives the server time to read the first
        // piece by itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        client.Send(input.substr(split));
        auto future = result.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(future.get(), "[GET / HTTP/1.0][Host: a][x\r][]");
    }
}

TEST_F(ConnectionFixture, LineOfTheLimitIsReadAndOneMoreByteIsRefused) {
    Serve([](TTCPConnection& connection) {
        std::string result = std::to_string(connection.ReadLn().size());
        // Caught here rather than in Serve, so that the length of the accepted first line stays in
        // the result.
        try {
            connection.ReadLn();
        } catch (const EMaxLineLengthExceeded& error) {
            result += std::string(" ") + error.what();
        }
        return result;
    });
    // A CR counts towards the limit: 16383 letters and a CR fit, 16384 letters and a CR do not.
    Client().Send(std::string(16383, 'a') + "\r\n" + std::string(16384, 'b') + "\r\n");
    EXPECT_EQ(Result(), "16383 Max line length exceeded.");
}

TEST_F(ConnectionFixture, OverlongLineIsRefusedBeforeItsEndArrives) {
    Serve([](TTCPConnection& connection) { return connection.ReadLn(); });
    // With the limit at 16384 bytes, this is one byte too many and no line end follows. A reader
    // that checked the length only at the LF would wait on, and Result would say "timed out".
    Client().Send(std::string(16385, 'a'));
    EXPECT_EQ(Result(), "error: Max line length exceeded.");
}

TEST_F(ConnectionFixture, CaptureStopsAtEmptyLineAndUnstuffsDots) {
    Serve([](TTCPConnection& connection) {
        std::vector<std::string> lines;
        connection.Capture(lines);
        std::string joined;
        for (const auto& line : lines) {
            joined += "[" + line + "]";
        }
        // Reading "next" here shows that Capture consumed the empty line and nothing after it. Of
        // the captured lines, "..dots" loses one dot, while ".one" has no doubled dot and stays
        // whole.
        return joined + connection.ReadLn();
    });
    Client().Send("A: 1\r\n..dots\r\n.one\r\n\r\nnext\r\n");
    EXPECT_EQ(Result(), "[A: 1][.dots][.one]next");
}

TEST_F(ConnectionFixture, CaptureRefusesMoreThanItsLimit) {
    Serve([](TTCPConnection& connection) {
        std::vector<std::string> lines;
        // The first line fits with its 5 characters; the second brings the total to 11, over the
        // limit of 10 even without counting line ends.
        connection.Capture(lines, 10);
        return std::to_string(lines.size());
    });
    Client().Send("12345\r\n123456\r\n\r\n");
    EXPECT_EQ(Result(), "error: Read limit exceeded.");
}

TEST_F(ConnectionFixture, ReadStreamTakesExactlyTheCountAndLeavesTheRest) {
    Serve([](TTCPConnection& connection) {
        std::ostringstream body;
        connection.ReadStream(body, 5);
        // The client sends both parts at once, so bytes read ahead of the five must be kept for
        // this ReadLn.
        return body.str() + "|" + connection.ReadLn();
    });
    Client().Send("abcdeline\r\n");
    EXPECT_EQ(Result(), "abcde|line");
}

TEST_F(ConnectionFixture, ReadToEndStopsQuietlyWhenThePeerCloses) {
    Serve([](TTCPConnection& connection) {
        std::ostringstream body;
        connection.ReadToEnd(body);
        return body.str();
    });
    Client().Send("all of it");
    // Closes only the sending direction: the server sees the end of the stream, which ReadToEnd
    // takes as the normal end of the data. ReadLn, in a later test, reports the same event as an
    // error because its line is incomplete.
    Client().CloseSending();
    EXPECT_EQ(Result(), "all of it");
}

TEST_F(ConnectionFixture, ReadToEndRefusesMoreThanItsLimit) {
    Serve([](TTCPConnection& connection) {
        std::ostringstream body;
        connection.ReadToEnd(body, 4);
        return body.str();
    });
    Client().Send("12345");
    Client().CloseSending();
    EXPECT_EQ(Result(), "error: Read limit exceeded.");
}

TEST_F(ConnectionFixture, OrderlyCloseWhileReadingIsClosedGracefully) {
    Serve([](TTCPConnection& connection) { return connection.ReadLn(); });
    Client().Send("no line end");
    Client().CloseSending();
    EXPECT_EQ(Result(), "error: Connection Closed Gracefully.");
}

TEST_F(ConnectionFixture, ResetWhileReadingIsSocketErrorEconnreset) {
    Serve([](TTCPConnection& connection) {
        try {
            connection.ReadLn();
        } catch (const ESocketError& error) {
            return std::to_string(error.ErrorNumber());
        }
        return std::string("no error");
    });
    Client().Send("partial");
    // Gives the server time to be waiting inside ReadLn, so that the reset arrives in the middle
    // of a line.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Client().Reset();
    EXPECT_EQ(Result(), std::to_string(ECONNRESET));
}

TEST_F(ConnectionFixture, UseAfterDisconnectIsClosedSocket) {
    Serve([](TTCPConnection& connection) {
        connection.Disconnect();
        connection.Write("x");
        return std::string("written");
    });
    EXPECT_EQ(Result(), "error: Disconnected.");
}

TEST_F(ConnectionFixture, WritesArriveInOrderWithBufferedHead) {
    char path[] = "/tmp/dualserv-tcp-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "file bytes", 10), 10);
    Serve([file](TTCPConnection& connection) {
        connection.OpenWriteBuffer();
        connection.Write("status ");
        connection.WriteLn("line");
        connection.CloseWriteBuffer();
        std::istringstream stream(std::string(70000, 's'));
        const auto streamed = connection.WriteStream(stream);
        const auto sent = connection.WriteFile(file, 0, 10);
        // The client's ReceiveAll reads until the stream ends, and this ends it.
        connection.Disconnect();
        return std::to_string(streamed) + " " + std::to_string(sent);
    });
    const std::string received = Client().ReceiveAll();
    EXPECT_EQ(Result(), "70000 10");
    EXPECT_EQ(received, "status line\r\n" + std::string(70000, 's') + "file bytes");
    ::close(file);
    ::unlink(path);
}

// A file written while the head is still buffered leaves behind it: in one send when small, by
// sendfile(2) when large. Either way only the asked range goes, and the file's position stays.
TEST(WriteFile, RangeFollowsTheBufferedHead) {
    for (const std::size_t size : {std::size_t{10}, std::size_t{70000}}) {
        SCOPED_TRACE(size);
        char path[] = "/tmp/dualserv-tcp-XXXXXX";
        const int file = ::mkstemp(path);
        ASSERT_GE(file, 0);
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // The letters repeat every 26 bytes, so a range that starts a few bytes off gives
            // different text.
            content[i] = static_cast<char>('a' + i % 26);
        }
        ASSERT_EQ(::write(file, content.data(), size), static_cast<ssize_t>(size));
        std::promise<std::string> result;
        FunctionServer server([&](TPeerThread& thread) {
            auto& connection = thread.Connection();
            connection.OpenWriteBuffer();
            connection.WriteLn("head");
            // Leaves out three bytes at the front and two at the end. For size 10 the content is
            // "abcdefghij", the range is "defgh", and the returned count is 5, without the head.
            const auto sent = connection.WriteFile(file, 3, size - 5);
            connection.CloseWriteBuffer();
            connection.Disconnect();
            // Writing the content left the file's position at its end, so "5 at 10" for the small
            // file shows that WriteFile did not move it.
            result.set_value(std::to_string(sent) + " at " +
                             std::to_string(::lseek(file, 0, SEEK_CUR)));
        });
        server.SetActive(true);
        LoopbackClient client(server.Port());
        client.Send("x");
        EXPECT_EQ(client.ReceiveAll(), "head\r\n" + content.substr(3, size - 5));
        EXPECT_EQ(result.get_future().get(),
                  std::to_string(size - 5) + " at " + std::to_string(size));
        server.SetActive(false);
        ::close(file);
        ::unlink(path);
    }
}

// A deadline per byte would let a client that sends one byte now and then hold the read for
// ever: the deadline counts over the whole line.
TEST_F(ConnectionFixture, ReadDeadlineHoldsForTheWholeLineHoweverTheBytesTrickle) {
    Serve([](TTCPConnection& connection) {
        connection.SetReadDeadline(TTCPConnection::TClock::now() + std::chrono::seconds(1));
        return connection.ReadLn();
    });
    // At 250 ms a byte the 41 bytes need about ten seconds, yet no single gap reaches the
    // one-second deadline. Only a deadline over the whole line can end the read before Result
    // gives up.
    const TrickleSender slow(Client(), std::string(40, 'a') + "\n", std::chrono::milliseconds(250));
    EXPECT_EQ(Result(), "error: Read timed out.");
}

// A client that stops reading must not hold the thread that writes to it: whether the answer
// goes out by send(2) or by sendfile(2), the write gives up after the send timeout and the
// connection is reset.
TEST(SendTimeout, WriteToAClientThatStopsReadingIsBrokenOffAndReset) {
    constexpr std::uint64_t kLarge = 256ull << 20; // far more than the socket buffers hold
    char path[] = "/tmp/dualserv-tcp-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    // Extending the empty file gives it its full length without writing 256 MiB of data.
    ASSERT_EQ(::ftruncate(file, static_cast<off_t>(kLarge)), 0);
    const struct {
        const char* name;
        std::function<void(TTCPConnection&)> write;
    } cases[] = {
        {"send",
         [](TTCPConnection& connection) {
             const std::string piece(1 << 20, 'w');
             // Makes 256 writes of 1 MiB, so one of them must block once the buffers are full.
             for (std::uint64_t sent = 0; sent < kLarge; sent += piece.size()) {
                 connection.Write(piece);
             }
         }},
        {"sendfile", [&](TTCPConnection& connection) { connection.WriteFile(file, 0, kLarge); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::promise<std::string> result;
        FunctionServer server([&](TPeerThread& thread) {
            auto& connection = thread.Connection();
            connection.SetSendTimeout(std::chrono::seconds(1));
            try {
                row.write(connection);
                result.set_value("written");
            } catch (const ESendTimedOut& error) {
                // Asks for the connection's state while handling the error, to tell a write that
                // merely gave up from one that also dropped the connection.
                result.set_value(std::string(error.what()) +
                                 (connection.Connected() ? " still connected" : " reset"));
            }
        });
        server.SetActive(true);
        LoopbackClient client(server.Port());
        client.Send("x"); // and never reads
        auto future = result.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(future.get(), "Send timed out. reset");
        // The client reads only now and can get no more than the socket buffers had taken. Less
        // than the full size proves that the answer was cut short.
        EXPECT_LT(client.ReceiveAll().size(), kLarge);
    }
    ::close(file);
    ::unlink(path);
}
