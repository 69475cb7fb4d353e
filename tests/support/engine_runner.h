#pragma once

// Runs an io_context on a thread of its own for engine tests, and runs code on that thread.
// Header-only; include as "support/engine_runner.h".

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace ftptest {

class EngineRunner {
public:
    asio::io_context Io;

    // Starts the engine thread; objects of the engine may be set up before this.
    void Run() {
        Thread = std::thread([this] { Io.run(); });
    }

    // Runs Action on the engine thread and returns its result (waits at most 5 s).
    template <class Action> auto OnEngine(Action&& Run) {
        using Result = std::invoke_result_t<Action>;
        auto Task = std::make_shared<std::packaged_task<Result()>>(std::forward<Action>(Run));
        auto Future = Task->get_future();
        asio::post(Io, [Task] { (*Task)(); });
        if (Future.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            throw std::runtime_error("engine thread did not answer");
        return Future.get();
    }

    // Stops the engine thread; engine objects may then be destroyed on the calling thread.
    void Halt() {
        Guard.reset();
        Io.stop();
        if (Thread.joinable())
            Thread.join();
    }

    ~EngineRunner() { Halt(); }

private:
    asio::executor_work_guard<asio::io_context::executor_type> Guard{Io.get_executor()};
    std::thread Thread;
};

} // namespace ftptest
