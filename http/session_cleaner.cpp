/*
 * Runs a background thread that purges the session list at an interval until Stop sets a flag,
 * wakes the thread and joins it.
 */
#include "http/session_cleaner.h"

#include <chrono>

namespace dualserv::http {

namespace {

constexpr std::chrono::milliseconds kPurgeInterval{1000};

} // namespace

// The thread starts here at once, so thread_ must stay the last member, after the mutex and flag
// Run uses.
THTTPSessionCleanerThread::THTTPSessionCleanerThread(THTTPCustomSessionList& sessions)
    : sessions_(sessions), thread_([this] { Run(); }) {}

THTTPSessionCleanerThread::~THTTPSessionCleanerThread() {
    Stop();
}

void THTTPSessionCleanerThread::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The lock is released before the join, because Run needs it to see the flag.
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void THTTPSessionCleanerThread::Run() {
    bool stopping = false;
    while (!stopping) {
        {
            // A stop request wakes the wait at once instead of waiting out the interval.
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, kPurgeInterval, [this] { return stopping_; });
            stopping = stopping_;
        }
        sessions_.PurgeStale(stopping);
    }
    sessions_.PurgeStale(true);
}

} // namespace dualserv::http
