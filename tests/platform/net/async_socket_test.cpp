/*
 * Drives the event-based socket class over real loopback connections, with a plain client at the
 * other end. Each fixture test shares one io_context among its sockets, and handlers run while
 * RunUntil or RunPending works that context, or inside Close for the closed event. Tests install
 * the Server handlers they need before ConnectClient, since the loop already runs there. Where the
 * client must read a large amount, it does so on a second thread, because this thread has to keep
 * the loop going.
 */
#include "net_test_support.h"
#include "platform/net/socket_address.h"
#include "platform/net/socket_error.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace nettest;

namespace {

// A listener on a system-chosen port and the server end of one accepted connection.
class AsyncSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ListenOnLoopback(Listener);
        Listener.OnSessionAvailable = [this](TCustomAsyncSocket& Sender, int Error) {
            // A failed assertion leaves this handler alone, so no connection is accepted after an
            // error.
            ASSERT_EQ(Error, 0);
            Server.SetHSocket(Sender.Accept());
        };
    }

    std::unique_ptr<RawClient> ConnectClient() {
        // The kernel completes a loopback connection from the listen queue, so the client is
        // connected before the loop has run the accept.
        auto Client = std::make_unique<RawClient>(PortOf(Listener));
        EXPECT_TRUE(Client->Connected);
        EXPECT_TRUE(RunUntil(Io, [this] { return Server.State() == ssConnected; }));
        return Client;
    }

    // Declared first so that it is destroyed last, after the sockets that refer to it.
    asio::io_context Io;
    TAsyncSocket Listener{Io, "Listener"};
    TAsyncSocket Server{Io, "Server"};
};

TEST_F(AsyncSocketTest, ListenOnPortZeroPicksAPortAndAcceptsWithAddresses) {
    EXPECT_EQ(Listener.State(), ssListening);
    EXPECT_NE(PortOf(Listener), 0);
    auto Client = ConnectClient();
    EXPECT_EQ(Server.GetPeerAddr(), "127.0.0.1");
    EXPECT_EQ(Server.GetPeerPort(), std::to_string(Client->LocalPort()));
    // An accepted connection keeps the local port of its listener.
    EXPECT_EQ(Server.GetXPort(), Listener.GetXPort());
}

// Catches a close event that overtakes input still waiting: the handler reads in small pieces,
// so the data needs many notifications after the peer has already closed.
TEST_F(AsyncSocketTest, EveryReceivedByteArrivesBeforeTheClosedEvent) {
    std::string Received;
    std::vector<std::string> Order;
    Server.OnDataAvailable = [&](TCustomAsyncSocket& Sender, int) {
        // The 500 lines make 4,890 bytes. At 7 bytes a call that takes at least 699 data events,
        // nearly all of them after the client has closed.
        char Piece[7];
        int Count = Sender.Receive(Piece, sizeof(Piece));
        if (Count > 0) {
            Received.append(Piece, static_cast<std::size_t>(Count));
            Order.push_back("data");
        }
    };
    Server.OnSessionClosed = [&](TCustomAsyncSocket&, int Error) {
        EXPECT_EQ(Error, 0);
        Order.push_back("closed");
    };
    auto Client = ConnectClient();
    std::string Sent;
    for (int I = 0; I < 500; ++I)
        Sent += "line " + std::to_string(I) + "\r\n";
    Client->Send(Sent);
    Client->Close();

    ASSERT_TRUE(RunUntil(Io, [&] { return Server.State() == ssClosed; }));
    EXPECT_EQ(Received, Sent);
    ASSERT_FALSE(Order.empty());
    EXPECT_EQ(Order.back(), "closed");
    EXPECT_EQ(std::count(Order.begin(), Order.end(), "closed"), 1);
}

// Send must copy and return at once even when the peer reads nothing; OnDataSent comes once,
// only after the whole buffer has left.
TEST_F(AsyncSocketTest, LargeSendReturnsAtOnceAndReportsOnceWhenDrained) {
    int DataSent = 0;
    Server.OnDataSent = [&](TCustomAsyncSocket& Sender, int) {
        EXPECT_TRUE(Sender.AllSent());
        ++DataSent;
    };
    auto Client = ConnectClient();
    // 16 MiB is meant to exceed what the connection's buffers take while the client reads nothing,
    // so part of it must stay queued. The pattern shifts by one every 4096 bytes; without that
    // term all such blocks would be equal, and a lost or swapped block could go unnoticed.
    std::string Big(16 * 1024 * 1024, '\0');
    for (std::size_t I = 0; I < Big.size(); ++I)
        Big[I] = static_cast<char>(I * 7 + I / 4096);
    {
        std::string Copy = Big;
        EXPECT_EQ(Server.Send(Copy.data(), Copy.size()), static_cast<int>(Copy.size()));
        Copy.assign(Copy.size(), 'x'); // the socket holds its own copy
    }
    EXPECT_FALSE(Server.AllSent());
    // The loop runs while the client is not reading, so the output cannot drain and no event may
    // come.
    RunPending(Io);
    EXPECT_EQ(DataSent, 0);

    std::string Received;
    // Received belongs to the reader thread until the join; nothing here looks at it earlier.
    std::thread Reader([&] { Received = Client->ReadToEnd(); });
    ASSERT_TRUE(RunUntil(Io, [&] { return DataSent > 0; }));
    // ReadToEnd waits for the end of the stream, so joining before this Close would block for
    // good.
    Server.Close();
    Reader.join();
    EXPECT_EQ(Received.size(), Big.size());
    // A plain comparison, because EXPECT_EQ would print both 16 MiB strings on failure.
    EXPECT_TRUE(Received == Big);
    EXPECT_EQ(DataSent, 1);
}

TEST_F(AsyncSocketTest, DataSentFiresLaterWhenTheDataLeftAtOnce) {
    int DataSent = 0;
    Server.OnDataSent = [&](TCustomAsyncSocket&, int) { ++DataSent; };
    auto Client = ConnectClient();
    Server.SendStr("hello\r\n");
    Server.SendStr("again\r\n");
    // Both short texts left within SendStr, yet the event has to wait for the loop. The two sends
    // then share a single event, as the final count shows.
    EXPECT_TRUE(Server.AllSent());
    EXPECT_EQ(DataSent, 0); // never from inside Send
    ASSERT_TRUE(RunUntil(Io, [&] { return DataSent > 0; }));
    RunPending(Io);
    EXPECT_EQ(DataSent, 1);
}

TEST_F(AsyncSocketTest, CloseRunsTheClosedHandlerBeforeReturningAndOnlyOnce) {
    int Closed = 0;
    Server.OnSessionClosed = [&](TCustomAsyncSocket& Sender, int Error) {
        // The state has already changed when the handler runs, so a handler can rely on it.
        EXPECT_EQ(Sender.State(), ssClosed);
        EXPECT_EQ(Error, 0);
        ++Closed;
    };
    auto Client = ConnectClient();
    Server.SendStr("bye\r\n");
    Server.Close();
    EXPECT_EQ(Closed, 1);
    // Closing a closed socket must not raise the event again, neither at once nor from the loop.
    Server.Close();
    RunPending(Io);
    EXPECT_EQ(Closed, 1);
    // Closing must not discard output sent just before it.
    EXPECT_EQ(Client->ReadToEnd(), "bye\r\n");
}

// Shutdown(1) with output still queued must wait for it, and the socket must still receive.
TEST_F(AsyncSocketTest, ShutdownOfTheSendingSideWaitsForQueuedOutputAndKeepsReceiving) {
    std::string Received;
    Server.OnDataAvailable = [&](TCustomAsyncSocket& Sender, int) {
        char Buffer[64];
        int Count = Sender.Receive(Buffer, sizeof(Buffer));
        if (Count > 0)
            Received.append(Buffer, static_cast<std::size_t>(Count));
    };
    auto Client = ConnectClient();
    // More than the send and receive buffers of a loopback connection can hold together.
    std::string Big(64 * 1024 * 1024, 'd');
    Server.Send(Big.data(), Big.size());
    ASSERT_FALSE(Server.AllSent());
    Server.Shutdown(1);

    std::string ClientGot;
    std::thread Reader([&] { ClientGot = Client->ReadToEnd(); });
    // The reader returns at the end of the stream, and the loop does not run during the join. The
    // sending side must therefore be shut down by the time this wait is over.
    ASSERT_TRUE(RunUntil(Io, [&] { return Server.AllSent(); }));
    Reader.join();
    EXPECT_EQ(ClientGot.size(), Big.size()); // everything, then the end of the stream
    // Uses the other direction after the shutdown: the bytes must still arrive, and the socket
    // must still count as connected.
    Client->Send("after");
    ASSERT_TRUE(RunUntil(Io, [&] { return Received == "after"; }));
    EXPECT_EQ(Server.State(), ssConnected);
}

TEST_F(AsyncSocketTest, ConnectReportsRefusalThenClosesWithErrorZero) {
    // Read before the listener closes, so the port is one that was just in use and now refuses
    // connections.
    std::uint16_t FreePort = PortOf(Listener);
    Listener.Close(); // nothing listens there any more
    TAsyncSocket Out(Io);
    std::vector<std::string> Events;
    Out.OnSessionConnected = [&](TCustomAsyncSocket&, int Error) {
        Events.push_back("connected " + std::to_string(Error));
    };
    Out.OnSessionClosed = [&](TCustomAsyncSocket&, int Error) {
        Events.push_back("closed " + std::to_string(Error));
    };
    Out.Addr = "127.0.0.1";
    Out.Port = std::to_string(FreePort);
    Out.Connect();
    // A failed attempt raises both events in this order. The reason comes with the connected
    // event, and the closed event carries 0.
    ASSERT_TRUE(RunUntil(Io, [&] { return Events.size() == 2; }));
    EXPECT_EQ(Events[0], "connected " + std::to_string(ECONNREFUSED));
    EXPECT_EQ(Events[1], "closed 0");
    EXPECT_EQ(Out.State(), ssClosed);
}

// Active FTP connects out from one local port for several sessions at once.
TEST_F(AsyncSocketTest, OutgoingConnectionsShareABoundLocalPort) {
    std::uint16_t LocalPort = UnusedLoopbackPort();
    TAsyncSocket SecondListener(Io);
    ListenOnLoopback(SecondListener);
    // Accept returns a descriptor the caller owns; this listener needs just the connection, so it
    // closes it at once.
    SecondListener.OnSessionAvailable = [](TCustomAsyncSocket& Sender, int) {
        ::close(Sender.Accept());
    };
    std::vector<std::unique_ptr<TAsyncSocket>> Outgoing;
    int Connected = 0;
    // Two targets are needed because TCP tells connections apart by both addresses and both ports.
    // With one local port, a second connection to the same target would clash with the first.
    for (TAsyncSocket* Target : {&Listener, &SecondListener}) {
        // Held by pointer, so a socket stays at its address when the vector grows.
        auto& Out = *Outgoing.emplace_back(std::make_unique<TAsyncSocket>(Io));
        Out.Addr = "127.0.0.1";
        Out.Port = Target->GetXPort();
        Out.LocalAddr = "127.0.0.1";
        Out.LocalPort = std::to_string(LocalPort);
        Out.OnSessionConnected = [&](TCustomAsyncSocket& Sender, int Error) {
            EXPECT_EQ(Error, 0);
            EXPECT_EQ(Sender.GetXPort(), std::to_string(LocalPort));
            ++Connected;
        };
        Out.Connect();
    }
    EXPECT_TRUE(RunUntil(Io, [&] { return Connected == 2; }));
}

TEST_F(AsyncSocketTest, ConnectThrowsAtOnceWhenTheLocalBindFails) {
    TAsyncSocket Out(Io);
    Out.Addr = "127.0.0.1";
    Out.Port = Listener.GetXPort();
    Out.LocalAddr = "127.0.0.1";
    Out.LocalPort = Listener.GetXPort(); // taken by a listening socket
    // A failed bind is known before any connection attempt starts, so it is thrown to the caller
    // and the socket stays closed.
    EXPECT_THROW(Out.Connect(), ESocketException);
    EXPECT_EQ(Out.State(), ssClosed);
    Out.Addr = "not an address";
    // Port 0 lets the system choose, which takes the bind failure away and leaves the bad address
    // as the cause.
    Out.LocalPort = "0";
    EXPECT_THROW(Out.Connect(), ESocketException);
}

TEST(SocketAddress, PortsAreDecimalOrServiceNames) {
    struct Case {
        const char* Text;
        int Port; // -1: refused
    };
    // 65536 and -1 would turn into 0 and 65535 if they were cut to 16 bits, so both must be
    // refused. The service names depend on the host's services database.
    for (const Case& Row :
         {Case{"21", 21}, Case{"0", 0}, Case{"65535", 65535}, Case{"ftp", 21}, Case{"ftp-data", 20},
          Case{"65536", -1}, Case{"", -1}, Case{"-1", -1}, Case{"no-such-service-here", -1}}) {
        SCOPED_TRACE(Row.Text);
        if (Row.Port < 0)
            EXPECT_THROW(ResolvePort(Row.Text), ESocketException);
        else
            EXPECT_EQ(ResolvePort(Row.Text), Row.Port);
    }
}

TEST_F(AsyncSocketTest, HandlerExceptionsGoToTheBackgroundHandlerOnly) {
    std::string Caught;
    // The exception arrives as a pointer and has to be thrown again here to read its text.
    Server.OnBgException = [&](TCustomAsyncSocket&, std::exception_ptr Error) {
        try {
            std::rethrow_exception(Error);
        } catch (const std::exception& Failure) {
            Caught = Failure.what();
        }
    };
    Server.OnDataAvailable = [](TCustomAsyncSocket& Sender, int) {
        char Byte;
        // Takes the byte before throwing, so no input is left waiting to raise the event again.
        Sender.Receive(&Byte, 1);
        throw std::runtime_error("handler failed");
    };
    auto Client = ConnectClient();
    Client->Send("x");
    ASSERT_TRUE(RunUntil(Io, [&] { return !Caught.empty(); }));
    EXPECT_EQ(Caught, "handler failed");
    // An exception in a handler must neither escape from the loop nor close the connection.
    EXPECT_EQ(Server.State(), ssConnected);
}

} // namespace
