#pragma once

#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

// Deferred work of an engine: a notice is a closure that runs later on the engine's io_context,
// after every notice posted before it (FIFO). Each notice names its target (an object and its
// number); it is dropped when the control is gone or when IsNoticeTargetLive says the target is
// no longer live with that number by the time it runs. PostNotice may be called from any thread.
// A delayed notice waits on an Asio timer of the io_context first: no thread waits for it.
class TNoticeWndControl {
public:
    explicit TNoticeWndControl(asio::io_context& IoContext);
    virtual ~TNoticeWndControl() = default;
    TNoticeWndControl(const TNoticeWndControl&) = delete;
    TNoticeWndControl& operator=(const TNoticeWndControl&) = delete;

    asio::io_context& IoContext() const { return Io; }

protected:
    void PostNotice(const void* Target, std::uint32_t Number, std::function<void()> Action);
    // Posts the notice once Delay has passed; it is then dropped like any other notice.
    void PostNoticeAfter(std::chrono::steady_clock::duration Delay, const void* Target,
                         std::uint32_t Number, std::function<void()> Action);
    // Action as a completion handler of other deferred work (a timer's wait): it runs with the
    // completion's arguments only while the control exists and Target is live with Number, as a
    // notice would, and what it throws ends in HandleBackgroundException.
    template <class Action>
    auto GuardedByTarget(const void* Target, std::uint32_t Number, Action Run) {
        return [this, Alive = std::weak_ptr<int>(Alive), Target, Number,
                Run = std::move(Run)](auto&&... Arguments) mutable {
            if (Alive.expired() || !IsNoticeTargetLive(Target, Number))
                return;
            try {
                Run(Arguments...);
            } catch (...) {
                HandleBackgroundException(std::current_exception());
            }
        };
    }
    virtual bool IsNoticeTargetLive(const void* Target, std::uint32_t Number) const = 0;
    // Where an exception escaping a notice ends; it goes no further.
    virtual void HandleBackgroundException(std::exception_ptr Error);

private:
    asio::io_context& Io;
    asio::strand<asio::io_context::executor_type> Notices;
    std::shared_ptr<int> Alive = std::make_shared<int>(0);
};
