#pragma once

#include "platform/tcp/listener.h"
#include "platform/tcp/tcp_connection.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace dualserv::tcp {

class TTCPServer;
class ConnectionThreadPool;

// A connection thread. It waits for a connection on its listener, serves it, and waits again,
// so one thread serves many connections in turn and accepting does not pay for a thread start;
// the pool decides when there are enough waiting threads and one may end.
class TPeerThread {
public:
    TPeerThread(ConnectionThreadPool& pool, TTCPServer& server, std::shared_ptr<Listener> listener);
    ~TPeerThread();
    TPeerThread(const TPeerThread&) = delete;
    TPeerThread& operator=(const TPeerThread&) = delete;

    // The connection being served; valid on this thread while the server serves it.
    TTCPConnection& Connection() { return *connection_; }
    TTCPServer& Server() { return server_; }

private:
    friend class ConnectionThreadPool;

    void Run();
    void Serve(TAcceptedSocket socket);
    // Breaks off the connection being served and lets the thread end after it.
    void Stop();

    ConnectionThreadPool& pool_;
    TTCPServer& server_;
    const std::shared_ptr<Listener> listener_; // shared: a stopped listener outlives its threads
    std::unique_ptr<char[]> readBuffer_;       // lent to each connection in turn
    std::mutex mutex_;                         // guards the two fields below
    std::unique_ptr<TTCPConnection> connection_;
    bool stopped_ = false;
    std::atomic<bool> finished_ = false;
    std::thread thread_; // last: starts once everything above exists
};

} // namespace dualserv::tcp
