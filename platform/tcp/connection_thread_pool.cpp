#include "platform/tcp/connection_thread_pool.h"

#include "platform/tcp/tcp_errors.h"
#include "platform/tcp/tcp_limits.h"

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <system_error>
#include <thread>
#include <utility>

namespace dualserv::tcp {

ConnectionThreadPool::ConnectionThreadPool(TTCPServer& server)
    : server_(server), turns_(std::max(1U, std::thread::hardware_concurrency())) {}

ConnectionThreadPool::~ConnectionThreadPool() {
    JoinAll();
}

void ConnectionThreadPool::JoinAll() {
    std::list<std::unique_ptr<TPeerThread>> all;
    {
        std::lock_guard lock(mutex_);
        StopAll();
        all.swap(threads_);
    }
    all.clear(); // joins; a thread still inside a handler is waited for, never abandoned
}

void ConnectionThreadPool::StartServing(const std::shared_ptr<Listener>& listener,
                                        unsigned maxConnections,
                                        const tls::TServerContext* tlsContext,
                                        std::chrono::milliseconds handshakeTimeout) {
    const auto crew = std::make_shared<ListenerCrew>(listener, std::max(1U, maxConnections));
    const unsigned turns = std::min(turns_, crew->MaxConnections);
    if (tlsContext) {
        for (unsigned i = 0; i < turns; ++i) { // a room for each turn
            crew->FreeRooms.push_back(std::make_unique<THandshakeRoom>(
                listener, *tlsContext, handshakeTimeout, kMaxHandshakesPerTurn));
        }
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        crews_.push_back(crew);
    }
    for (unsigned i = 0; i < turns; ++i) {
        StartThread(crew);
    }
}

bool ConnectionThreadPool::TakeTurn(ListenerCrew& crew, std::unique_ptr<THandshakeRoom>& room) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) {
            return false;
        }
        if (crew.Accepting < turns_ && !crew.AtCap()) {
            ++crew.Accepting;
            if (!crew.FreeRooms.empty()) {
                room = std::move(crew.FreeRooms.back());
                crew.FreeRooms.pop_back();
            }
            return true;
        }
        const auto called = [&] { return crew.Calls > 0 || stopping_; };
        const bool kept = crew.Idle < kKeptIdleThreads;
        ++crew.Idle;
        // Beyond the kept few, an idle thread ends unless it is called soon: after a burst the
        // threads, their stacks and their buffers go. The kept few wait longer for the next
        // burst, then go too, so that a quiet server is back to its accepting threads.
        const bool woken =
            crew.TurnFree.wait_for(lock, kept ? kKeptIdleThreadLinger : kIdleThreadLinger, called);
        --crew.Idle;
        if (!woken) {
            // The last of a burst's surplus threads, or the last kept one: once it has joined
            // the others, their freed memory goes back to the system.
            trimDue_ = trimDue_ || crew.Idle == kKeptIdleThreads || crew.Idle == 0;
            return false;
        }
        if (crew.Calls > 0) {
            --crew.Calls;
        }
    }
}

void ConnectionThreadPool::PassTurn(const std::shared_ptr<ListenerCrew>& crew,
                                    std::unique_ptr<THandshakeRoom> room) {
    {
        std::lock_guard lock(mutex_);
        --crew->Accepting;
        ReturnRoom(*crew, std::move(room));
        ++crew->Busy;
        // SECURITY: at the cap nobody accepts; new clients wait in the backlog, not on a thread.
        if (stopping_ || crew->AtCap()) {
            return;
        }
        if (crew->Idle > crew->Calls) {
            ++crew->Calls;
            crew->TurnFree.notify_one();
            return;
        }
    }
    try {
        StartThread(crew);
    } catch (const std::system_error&) {
        // No thread to be had now: the turn stays free for the next thread that ends a connection.
    }
}

void ConnectionThreadPool::EndConnection(ListenerCrew& crew) {
    std::lock_guard lock(mutex_);
    --crew.Busy; // the thread itself takes the turn this frees, in TakeTurn
}

void ConnectionThreadPool::DropTurn(ListenerCrew& crew, std::unique_ptr<THandshakeRoom> room) {
    std::lock_guard lock(mutex_);
    --crew.Accepting;
    ReturnRoom(crew, std::move(room));
}

void ConnectionThreadPool::ReturnRoom(ListenerCrew& crew, std::unique_ptr<THandshakeRoom> room) {
    if (room) {
        crew.FreeRooms.push_back(std::move(room));
    }
}

void ConnectionThreadPool::StartThread(const std::shared_ptr<ListenerCrew>& crew) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        return;
    }
    JoinFinished(lock);
    threads_.push_back(std::make_unique<TPeerThread>(*this, server_, crew));
}

void ConnectionThreadPool::Finished(TPeerThread& thread) {
    std::list<std::unique_ptr<TPeerThread>> done;
    bool trim = false;
    {
        std::lock_guard lock(mutex_);
        // Threads that ended before this one; it joins them, so that after a burst the stacks
        // of ended threads are freed without waiting for the next thread to start.
        done = TakeFinished();
        trim = std::exchange(trimDue_, false);
        thread.finished_ = true;
        threadFinished_.notify_all();
    }
    done.clear();
    if (trim) {
        // The threads' malloc arenas keep what they freed: after 3,000 connections, 7 MB.
        ::malloc_trim(0);
    }
}

std::list<std::unique_ptr<TPeerThread>> ConnectionThreadPool::TakeFinished() {
    std::list<std::unique_ptr<TPeerThread>> done;
    for (auto it = threads_.begin(); it != threads_.end();) {
        auto current = it++;
        if ((*current)->finished_) {
            done.splice(done.end(), threads_, current);
        }
    }
    return done;
}

void ConnectionThreadPool::JoinFinished(std::unique_lock<std::mutex>& lock) {
    std::list<std::unique_ptr<TPeerThread>> done = TakeFinished();
    lock.unlock();
    done.clear(); // joins threads that have left their loop
    lock.lock();
}

bool ConnectionThreadPool::AllFinished() const {
    return std::all_of(threads_.begin(), threads_.end(),
                       [](const auto& thread) { return thread->finished_.load(); });
}

void ConnectionThreadPool::StopAll() {
    stopping_ = true;
    for (auto& thread : threads_) {
        thread->Stop();
    }
    for (auto& crew : crews_) {
        crew->TurnFree.notify_all();
    }
}

void ConnectionThreadPool::Shutdown() {
    std::unique_lock lock(mutex_);
    StopAll();
    crews_.clear(); // each thread holds its own crew until it ends
    // Checks at least every kTerminateCheck, and at once when a thread finishes.
    const auto deadline = std::chrono::steady_clock::now() + kTerminateWait;
    while (!AllFinished()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            throw ETerminateThreadTimeout();
        }
        threadFinished_.wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(kTerminateCheck, deadline - now));
    }
    JoinFinished(lock);
}

} // namespace dualserv::tcp
