#include "platform/tcp/connection_thread_pool.h"

#include "platform/tcp/tcp_errors.h"
#include "platform/tcp/tcp_limits.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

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

void ConnectionThreadPool::StartServing(const std::shared_ptr<Listener>& listener) {
    const auto crew = std::make_shared<ListenerCrew>(listener);
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        crews_.push_back(crew);
    }
    for (unsigned i = 0; i < turns_; ++i) {
        StartThread(crew);
    }
}

bool ConnectionThreadPool::TakeTurn(ListenerCrew& crew) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) {
            return false;
        }
        if (crew.Accepting < turns_) {
            ++crew.Accepting;
            return true;
        }
        if (crew.Idle >= kMaxParkedThreads) {
            return false;
        }
        ++crew.Idle;
        crew.TurnFree.wait(lock, [&] { return crew.Calls > 0 || stopping_; });
        --crew.Idle;
        if (crew.Calls > 0) {
            --crew.Calls;
        }
    }
}

void ConnectionThreadPool::PassTurn(const std::shared_ptr<ListenerCrew>& crew) {
    {
        std::lock_guard lock(mutex_);
        --crew->Accepting;
        if (stopping_) {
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

void ConnectionThreadPool::DropTurn(ListenerCrew& crew) {
    std::lock_guard lock(mutex_);
    --crew.Accepting;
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
    std::lock_guard lock(mutex_);
    thread.finished_ = true;
    threadFinished_.notify_all();
}

void ConnectionThreadPool::JoinFinished(std::unique_lock<std::mutex>& lock) {
    std::list<std::unique_ptr<TPeerThread>> done;
    for (auto it = threads_.begin(); it != threads_.end();) {
        auto current = it++;
        if ((*current)->finished_) {
            done.splice(done.end(), threads_, current);
        }
    }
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
