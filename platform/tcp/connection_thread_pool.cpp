#include "platform/tcp/connection_thread_pool.h"

#include "platform/tcp/tcp_errors.h"
#include "platform/tcp/tcp_limits.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace dualserv::tcp {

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
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    StartThread(listener);
}

std::optional<TAcceptedSocket>
ConnectionThreadPool::NextConnection(const std::shared_ptr<Listener>& listener) {
    if (listener->Waiting.fetch_add(1) >= static_cast<int>(kMaxParkedThreads)) {
        listener->Waiting.fetch_sub(1);
        return std::nullopt; // enough threads wait already
    }
    std::optional<TAcceptedSocket> socket = listener->Accept();
    if (listener->Waiting.fetch_sub(1) == 1 && socket) {
        // This was the last waiting thread: the next connection needs one.
        try {
            StartThread(listener);
        } catch (const std::system_error&) {
            // No thread to be had now: this one accepts again once its connection ends.
        }
    }
    return socket;
}

void ConnectionThreadPool::StartThread(const std::shared_ptr<Listener>& listener) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        return;
    }
    JoinFinished(lock);
    threads_.push_back(std::make_unique<TPeerThread>(*this, server_, listener));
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
}

void ConnectionThreadPool::Shutdown() {
    std::unique_lock lock(mutex_);
    StopAll();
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
