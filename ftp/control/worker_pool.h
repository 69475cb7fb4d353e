#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

// Threads for the engine's background jobs (password checks, file digests), kept for the next
// job: handing a job to an idle thread costs far less than starting a thread per job.
//
// A job never waits behind another: when no thread is idle a new one starts. At most
// MaxIdleWorkers idle threads are kept, each for an idle lifetime (10 s by default), so that the
// threads of a burst of logins go again once it has passed; a thread beyond that ends after its job
// and is joined by the next Run or by the destructor. The destructor asks the running jobs to stop
// and joins every thread; none is detached.
class TWorkerPool {
public:
    using TJob = std::function<void(std::stop_token)>;

    static constexpr std::size_t MaxIdleWorkers = 16;
    static constexpr std::chrono::milliseconds DefaultIdleLifetime{10000};

    explicit TWorkerPool(std::chrono::milliseconds IdleLifetime = DefaultIdleLifetime)
        : IdleLifetime(IdleLifetime) {}
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // Runs Job on a pool thread; Job gets the token of the returned stop source.
    std::stop_source Run(TJob Job);

private:
    struct TWorker {
        std::condition_variable Wake; // notified when Job is handed over, or to end
        TJob Job;
        std::stop_source Stop; // of the last job handed over
        std::jthread Thread;   // last: joined before the members it uses go
    };
    using TWorkerList = std::list<TWorker>;

    void Serve(TWorker& Self, TWorkerList::iterator Position);

    const std::chrono::milliseconds IdleLifetime;
    std::mutex Lock;
    bool Stopping = false;
    TWorkerList Workers;
    std::vector<TWorker*> Idle; // the last one idle is woken first: its cache is the warmest
    TWorkerList Finished;       // ended on their own, joined outside the lock
};
