#pragma once

#include "platform/tcp/handshake_room.h"
#include "platform/tcp/listener.h"
#include "platform/tcp/tcp_connection.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace dualserv::tcp {

class TTCPServer;
class ConnectionThreadPool;
struct ListenerCrew;

// A connection thread. While it has the turn to accept, it takes a connection, serves it, and
// accepts again, so one thread serves many connections in turn and accepting does not pay for a
// thread start. On a TLS listener it takes them from its turn's handshake room, ready to serve.
// Once a connection has to wait for its client, the thread passes the turn on and serves that
// connection alone; afterwards the pool gives it a turn again, keeps it idle, or lets it end.
class TPeerThread {
public:
    TPeerThread(ConnectionThreadPool& pool, TTCPServer& server, std::shared_ptr<ListenerCrew> crew);
    ~TPeerThread();
    TPeerThread(const TPeerThread&) = delete;
    TPeerThread& operator=(const TPeerThread&) = delete;

    // The connection being served; valid on this thread while the server serves it.
    TTCPConnection& Connection() { return *connection_; }
    TTCPServer& Server() { return server_; }

private:
    friend class ConnectionThreadPool;

    void Run();
    // Accepts and serves connections while the thread has the turn; false once its listener has
    // stopped.
    bool AcceptWhileTurn();
    void Serve(TAcceptedSocket socket);
    // Breaks off the connection being served and lets the thread end after it.
    void Stop();

    ConnectionThreadPool& pool_;
    TTCPServer& server_;
    const std::shared_ptr<ListenerCrew> crew_;
    std::unique_ptr<char[]> readBuffer_;   // lent to each connection in turn
    bool hasTurn_ = false;                 // this thread's own
    std::unique_ptr<THandshakeRoom> room_; // its turn's, on a TLS listener
    std::mutex mutex_;                     // guards the two fields below
    std::unique_ptr<TTCPConnection> connection_;
    bool stopped_ = false;
    std::atomic<bool> finished_ = false;
    std::thread thread_; // last: starts once everything above exists
};

} // namespace dualserv::tcp
