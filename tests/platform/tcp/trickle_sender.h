#pragma once

#include "platform/tcp/loopback_client.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// A client too slow to matter: sends its text one byte at a time, one every `interval`, on a
// thread of its own, until the text is out, the server closes, or the sender goes.
class TrickleSender {
public:
    TrickleSender(LoopbackClient& client, std::string text, std::chrono::milliseconds interval)
        : thread_([this, &client, text = std::move(text), interval] {
              std::unique_lock lock(mutex_);
              for (const char byte : text) {
                  if (!client.Send(std::string(1, byte)) ||
                      stopped_.wait_for(lock, interval, [this] { return stop_; })) {
                      return;
                  }
              }
          }) {}
    ~TrickleSender() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        thread_.join();
    }
    TrickleSender(const TrickleSender&) = delete;
    TrickleSender& operator=(const TrickleSender&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::thread thread_; // last: starts once the rest exists
};
