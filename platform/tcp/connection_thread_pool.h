#pragma once

#include "platform/tcp/handshake_room.h"
#include "platform/tcp/peer_thread.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <vector>

namespace dualserv::tcp {

// The connection threads of one listener. A few of them, one per processor, have the turn to
// accept: each takes a connection, serves it and accepts again, so that under load a thread
// finds the next connection waiting and never sleeps between two. A thread gives its turn away
// only when its connection has to wait for the client; an idle thread, or a new one, takes it.
// At most MaxConnections connections are served at once: a thread with the turn serves one at a
// time, so the turns and the connections served without one together stay within the cap, and
// further clients wait in the listen backlog until a connection ends. On a TLS listener each
// turn comes with a handshake room, whose handshakes are not counted as connections: the rooms
// hold their own few.
struct ListenerCrew {
    ListenerCrew(std::shared_ptr<Listener> listener, unsigned maxConnections)
        : Socket(std::move(listener)), MaxConnections(maxConnections) {}

    const std::shared_ptr<Listener> Socket; // shared: a stopped listener outlives its threads
    const unsigned MaxConnections;
    // Guarded by the pool's mutex.
    unsigned Accepting = 0; // threads that have the turn to accept
    unsigned Busy = 0;      // threads serving a connection without the turn
    unsigned Idle = 0;      // threads waiting for a turn
    unsigned Calls = 0;     // turns offered to idle threads and not yet taken up
    std::vector<std::unique_ptr<THandshakeRoom>> FreeRooms; // of turns nobody has
    std::condition_variable TurnFree;

    bool AtCap() const { return Accepting + Busy >= MaxConnections; }
};

// The registry of connection threads: it keeps the turns to accept taken within the connection
// cap, keeps kKeptIdleThreads idle threads per listener for a while (more end sooner), joins
// threads as they end, and at shutdown interrupts every connection and joins every thread.
class ConnectionThreadPool {
public:
    explicit ConnectionThreadPool(TTCPServer& server);
    ~ConnectionThreadPool();

    // Starts the threads that have the turns to accept on a listener, which serves at most
    // maxConnections connections at once. With a TLS context, each turn has a handshake room
    // whose handshakes end after handshakeTimeout.
    void StartServing(const std::shared_ptr<Listener>& listener, unsigned maxConnections,
                      const tls::TServerContext* tlsContext = nullptr,
                      std::chrono::milliseconds handshakeTimeout = {});
    // Disconnects every connection, stops every thread and waits; raises ETerminateThreadTimeout
    // when threads remain after the wait (they stay registered and are joined later). The
    // listeners must be stopped first, so that no thread waits for a connection any more.
    void Shutdown();
    // Waits without limit for every thread; after a Shutdown that timed out.
    void JoinAll();

private:
    friend class TPeerThread;

    // Called by a thread without a turn; waits, idle, until it has one, and its room on a TLS
    // listener. False: the thread ends (the pool is stopping, or it stayed idle too long beside
    // the kept ones).
    bool TakeTurn(ListenerCrew& crew, std::unique_ptr<THandshakeRoom>& room);
    // Called by a thread whose connection must wait for the client: an idle thread, or a new one,
    // accepts in its place with the room, unless the connections are at the cap.
    void PassTurn(const std::shared_ptr<ListenerCrew>& crew, std::unique_ptr<THandshakeRoom> room);
    // Called by a thread that passed its turn, once its connection has ended.
    void EndConnection(ListenerCrew& crew);
    // Called by a thread that leaves with its turn, because its listener has stopped.
    void DropTurn(ListenerCrew& crew, std::unique_ptr<THandshakeRoom> room);
    // Puts a turn's room, if it has one, back for the next thread; under the mutex.
    static void ReturnRoom(ListenerCrew& crew, std::unique_ptr<THandshakeRoom> room);
    // Called by a thread as it leaves its loop.
    void Finished(TPeerThread& thread);
    void StartThread(const std::shared_ptr<ListenerCrew>& crew);
    void JoinFinished(std::unique_lock<std::mutex>& lock);
    // Moves the threads that have left their loop out of the registry, for joining without the
    // lock.
    std::list<std::unique_ptr<TPeerThread>> TakeFinished();
    bool AllFinished() const;
    void StopAll();

    TTCPServer& server_;
    const unsigned turns_; // threads that accept at once on each listener
    std::mutex mutex_;     // guards everything below; never held while a thread waits for a client
    std::condition_variable threadFinished_;
    bool stopping_ = false;
    bool trimDue_ = false; // a burst's surplus threads have ended: their memory can go back
    std::list<std::shared_ptr<ListenerCrew>> crews_;
    std::list<std::unique_ptr<TPeerThread>> threads_;
};

} // namespace dualserv::tcp
