#include "ftp/control/worker_pool.h"

#include <algorithm>

TWorkerPool::~TWorkerPool() {
    TWorkerList Joining;
    {
        std::lock_guard Guard(Lock);
        Stopping = true;
        for (auto& Worker : Workers)
            Worker.Stop.request_stop();
        Joining.splice(Joining.end(), Workers);
        Joining.splice(Joining.end(), Finished);
    }
    for (auto* Worker : Idle)
        Worker->Wake.notify_one();
    // Each thread is joined as Joining goes; a running job is finished first.
}

std::stop_source TWorkerPool::Run(TJob Job) {
    TWorkerList Ended;
    std::stop_source Stop;
    std::unique_lock Guard(Lock);
    Ended.splice(Ended.end(), Finished);
    if (!Idle.empty()) {
        TWorker& Worker = *Idle.back();
        Idle.pop_back();
        Worker.Job = std::move(Job);
        Worker.Stop = Stop;
        Guard.unlock(); // the woken thread need not wait for the lock
        Worker.Wake.notify_one();
        return Stop; // Ended joins threads that have already returned
    }
    auto Position = Workers.emplace(Workers.end());
    Position->Job = std::move(Job);
    Position->Stop = Stop;
    try {
        Position->Thread = std::jthread([this, Position] { Serve(*Position, Position); });
    } catch (...) {
        Workers.erase(Position); // the caller sees the failure instead of a job that never runs
        throw;
    }
    return Stop;
}

void TWorkerPool::Serve(TWorker& Self, TWorkerList::iterator Position) {
    for (;;) {
        try {
            Self.Job(Self.Stop.get_token());
        } catch (...) {
            // A job reports its outcome through what it captured; a throw must not end the process.
        }
        Self.Job = nullptr; // its captures go now, not when the next job comes (Run reads it
                            // only while this thread is idle)
        std::unique_lock Guard(Lock);
        if (Stopping)
            return;
        if (Idle.size() >= MaxIdleWorkers) {
            Finished.splice(Finished.end(), Workers, Position);
            return;
        }
        Idle.push_back(&Self);
        if (!Self.Wake.wait_for(Guard, IdleLifetime, [&] { return Stopping || Self.Job; })) {
            std::erase(Idle, &Self);
            Finished.splice(Finished.end(), Workers, Position);
            return;
        }
        if (Stopping)
            return;
    }
}
