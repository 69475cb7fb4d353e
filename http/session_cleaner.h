#pragma once

#include "http/session_list.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace dualserv::http {

// Ends idle sessions: purges the list every second, and every session when it stops.
class THTTPSessionCleanerThread {
public:
    explicit THTTPSessionCleanerThread(THTTPCustomSessionList& sessions);
    ~THTTPSessionCleanerThread(); // stops and waits
    THTTPSessionCleanerThread(const THTTPSessionCleanerThread&) = delete;
    THTTPSessionCleanerThread& operator=(const THTTPSessionCleanerThread&) = delete;

    void Stop();

private:
    void Run();

    THTTPCustomSessionList& sessions_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace dualserv::http
