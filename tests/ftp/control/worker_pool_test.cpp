#include "ftp/control/worker_pool.h"
#include "support/gate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using ftptest::Gate;
using namespace std::chrono_literals;

constexpr auto Timeout = 5s;

pid_t RunAndWait(TWorkerPool& Pool) {
    // Shared: the job may still be inside set_value when this function has returned.
    auto Ran = std::make_shared<std::promise<pid_t>>();
    auto Done = Ran->get_future();
    Pool.Run([Ran](std::stop_token) { Ran->set_value(::gettid()); });
    EXPECT_EQ(Done.wait_for(Timeout), std::future_status::ready);
    return Done.get();
}

// Kernel thread ids, unlike std::thread ids, are not handed to the next thread at once, so a
// thread started per job would show twenty of them.
TEST(WorkerPool, JobsOneAfterAnotherShareAFewThreads) {
    TWorkerPool Pool;
    std::set<pid_t> Threads;
    for (int I = 0; I < 20; ++I)
        Threads.insert(RunAndWait(Pool));
    EXPECT_FALSE(Threads.contains(::gettid()));
    // A thread still on its way back from the previous job makes Run start another.
    EXPECT_LT(Threads.size(), 10u);
}

// More jobs than idle threads are kept: none waits for another, and the threads that end
// beyond the idle limit are joined without trouble afterwards.
TEST(WorkerPool, EveryJobRunsAtOnceWhateverTheNumber) {
    constexpr int Jobs = static_cast<int>(TWorkerPool::MaxIdleWorkers) + 4;
    Gate Held;
    TWorkerPool Pool;
    for (int I = 0; I < Jobs; ++I)
        Pool.Run([&Held](std::stop_token) { Held.Pass(); });
    EXPECT_TRUE(Held.WaitEntered(Jobs));
    Held.OpenUp();
    RunAndWait(Pool);
}

TEST(WorkerPool, StopReachesTheRunningJobFromItsSourceAndFromTheDestructor) {
    auto WaitForStop = [](std::stop_token Stop, std::atomic<bool>& Seen) {
        auto Deadline = std::chrono::steady_clock::now() + Timeout;
        while (!Stop.stop_requested() && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(1ms);
        Seen = Stop.stop_requested();
    };
    std::atomic<bool> StoppedBySource = false;
    std::atomic<bool> StoppedByPool = false;
    {
        auto Finished = std::make_shared<std::promise<void>>();
        Gate Started; // outlives the pool, which joins the threads that use it
        TWorkerPool Pool;
        auto Source = Pool.Run([&, Finished](std::stop_token Stop) {
            WaitForStop(Stop, StoppedBySource);
            Finished->set_value();
        });
        Source.request_stop();
        EXPECT_EQ(Finished->get_future().wait_for(Timeout), std::future_status::ready);
        Pool.Run([&](std::stop_token Stop) {
            Started.Pass();
            WaitForStop(Stop, StoppedByPool);
        });
        Started.OpenUp();
        ASSERT_TRUE(Started.WaitEntered(1));
    } // joins: the job has returned when the pool is gone
    EXPECT_TRUE(StoppedBySource);
    EXPECT_TRUE(StoppedByPool);
}

bool ThreadIsLive(pid_t Thread) {
    return std::filesystem::exists("/proc/self/task/" + std::to_string(Thread));
}

// The threads of a burst end once they have been idle for the pool's lifetime, so a process
// that checked many passwords at once does not keep their threads; a job after that still runs.
TEST(WorkerPool, IdleThreadsEndAfterTheirLifetime) {
    TWorkerPool Pool(100ms);
    Gate Held;
    std::vector<pid_t> Threads(4);
    for (auto& Thread : Threads)
        Pool.Run([&Held, &Thread](std::stop_token) {
            Thread = ::gettid();
            Held.Pass();
        });
    ASSERT_TRUE(Held.WaitEntered(static_cast<int>(Threads.size())));
    Held.OpenUp();
    auto Deadline = std::chrono::steady_clock::now() + Timeout;
    while (std::ranges::any_of(Threads, ThreadIsLive) &&
           std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(std::ranges::any_of(Threads, ThreadIsLive));
    EXPECT_NE(RunAndWait(Pool), 0);
}

} // namespace
