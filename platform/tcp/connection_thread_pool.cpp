#include "platform/tcp/connection_thread_pool.h"

#include "platform/tcp/tcp_errors.h"
#include "platform/tcp/tcp_limits.h"

#include <algorithm>
#include <chrono>

namespace dualserv::tcp {

ConnectionThreadPool::~ConnectionThreadPool() {
    JoinAll();
}

void ConnectionThreadPool::JoinAll() {
    std::list<std::unique_ptr<TPeerThread>> all;
    {
        std::lock_guard lock(mutex_);
        InterruptAll();
        all.swap(threads_);
    }
    all.clear(); // joins; a thread still inside a handler is waited for, never abandoned
}

void ConnectionThreadPool::Open() {
    std::lock_guard lock(mutex_);
    stopping_ = false;
}

void ConnectionThreadPool::Dispatch(asio::ip::tcp::socket socket) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        return;
    }
    if (!parked_.empty()) {
        TPeerThread* thread = parked_.back();
        parked_.pop_back();
        thread->pending_.emplace(std::move(socket));
        thread->wake_.notify_one();
        return;
    }
    JoinFinished(lock);
    auto& thread = threads_.emplace_back(std::make_unique<TPeerThread>(*this, server_));
    thread->pending_.emplace(std::move(socket));
    thread->wake_.notify_one();
}

std::optional<asio::ip::tcp::socket> ConnectionThreadPool::Park(TPeerThread& thread) {
    std::unique_lock lock(mutex_);
    if (stopping_ || parked_.size() >= kMaxParkedThreads) {
        return std::nullopt;
    }
    parked_.push_back(&thread);
    thread.wake_.wait(lock, [&] { return thread.pending_.has_value() || stopping_; });
    if (!thread.pending_) {
        std::erase(parked_, &thread);
        return std::nullopt;
    }
    std::optional<asio::ip::tcp::socket> next;
    next.swap(thread.pending_);
    return next;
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

void ConnectionThreadPool::InterruptAll() {
    stopping_ = true;
    for (auto& thread : threads_) {
        if (thread->connection_) {
            thread->connection_->Interrupt();
        }
        thread->wake_.notify_one();
    }
}

void ConnectionThreadPool::Shutdown() {
    std::unique_lock lock(mutex_);
    InterruptAll();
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
