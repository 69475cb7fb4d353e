#pragma once

// A gate that jobs on other threads wait at until the test opens it, so that a test can hold
// many of them at once and count how many have arrived. Every wait is bounded.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ftptest {

class Gate {
public:
    // Called by a job: counts it in, then waits until the gate is open.
    void Pass() {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait_for(lock, timeout_, [this] { return open_; });
    }
    // True once count jobs wait (or have passed).
    bool WaitEntered(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout_, [&] { return entered_ >= count; });
    }
    void OpenUp() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    const std::chrono::seconds timeout_{5};
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

} // namespace ftptest
