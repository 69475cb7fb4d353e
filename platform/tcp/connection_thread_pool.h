#pragma once

#include "platform/tcp/peer_thread.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>

namespace dualserv::tcp {

// The registry of connection threads. It keeps at least one thread waiting on every listener
// (starting another whenever the last waiting one takes a connection) and at most
// kMaxParkedThreads, and at shutdown interrupts every connection and joins every thread.
class ConnectionThreadPool {
public:
    explicit ConnectionThreadPool(TTCPServer& server) : server_(server) {}
    ~ConnectionThreadPool();

    // Starts the first thread waiting on a listener.
    void StartServing(const std::shared_ptr<Listener>& listener);
    // Disconnects every connection, stops every thread and waits; raises ETerminateThreadTimeout
    // when threads remain after the wait (they stay registered and are joined later). The
    // listeners must be stopped first, so that no thread waits for a connection any more.
    void Shutdown();
    // Waits without limit for every thread; after a Shutdown that timed out.
    void JoinAll();

private:
    friend class TPeerThread;

    // Called by a thread that is free; returns its next connection, or none to end.
    std::optional<TAcceptedSocket> NextConnection(const std::shared_ptr<Listener>& listener);
    // Called by a thread as it leaves its loop.
    void Finished(TPeerThread& thread);
    void StartThread(const std::shared_ptr<Listener>& listener);
    void JoinFinished(std::unique_lock<std::mutex>& lock);
    bool AllFinished() const;
    void StopAll();

    TTCPServer& server_;
    std::mutex mutex_; // guards everything below; never held while a thread waits for a client
    std::condition_variable threadFinished_;
    bool stopping_ = false;
    std::list<std::unique_ptr<TPeerThread>> threads_;
};

} // namespace dualserv::tcp
