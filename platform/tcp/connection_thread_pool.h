#pragma once

#include "platform/tcp/peer_thread.h"

#include <list>
#include <mutex>
#include <vector>

namespace dualserv::tcp {

// The registry of connection threads: hands accepted connections to parked threads or new ones,
// and at shutdown interrupts every connection and joins every thread.
class ConnectionThreadPool {
public:
    explicit ConnectionThreadPool(TTCPServer& server) : server_(server) {}
    ~ConnectionThreadPool();

    // Allows dispatching again after a shutdown.
    void Open();
    void Dispatch(asio::ip::tcp::socket socket);
    // Disconnects every connection, stops every thread and waits; raises ETerminateThreadTimeout
    // when threads remain after the wait (they stay registered and are joined later).
    void Shutdown();
    // Waits without limit for every thread; after a Shutdown that timed out.
    void JoinAll();

private:
    friend class TPeerThread;

    // Called by a thread whose connection ended; returns the next socket, or none to exit.
    std::optional<asio::ip::tcp::socket> Park(TPeerThread& thread);
    void JoinFinished(std::unique_lock<std::mutex>& lock);
    bool AllFinished() const;
    void InterruptAll();

    TTCPServer& server_;
    std::mutex mutex_;
    std::condition_variable threadFinished_;
    bool stopping_ = false;
    std::list<std::unique_ptr<TPeerThread>> threads_;
    std::vector<TPeerThread*> parked_;
};

} // namespace dualserv::tcp
