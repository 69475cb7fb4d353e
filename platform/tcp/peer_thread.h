#pragma once

#include "platform/tcp/tcp_connection.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace dualserv::tcp {

class TTCPServer;
class ConnectionThreadPool;

// A connection thread. It serves one accepted connection at a time; between connections it is
// parked in its pool and reused for the next one, so accepting does not pay for a thread start.
class TPeerThread {
public:
    TPeerThread(ConnectionThreadPool& pool, TTCPServer& server);
    ~TPeerThread();
    TPeerThread(const TPeerThread&) = delete;
    TPeerThread& operator=(const TPeerThread&) = delete;

    // The connection being served; valid on this thread while the server serves it.
    TTCPConnection& Connection() { return *connection_; }
    TTCPServer& Server() { return server_; }

private:
    friend class ConnectionThreadPool;

    void Run();
    void Serve(asio::ip::tcp::socket socket);

    ConnectionThreadPool& pool_;
    TTCPServer& server_;
    // The fields below are guarded by the pool's mutex.
    std::optional<asio::ip::tcp::socket> pending_;
    std::unique_ptr<TTCPConnection> connection_;
    std::condition_variable wake_;
    std::atomic<bool> finished_ = false;
    std::thread thread_; // last: starts once everything above exists
};

} // namespace dualserv::tcp
