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
    virtual bool IsNoticeTargetLive(const void* Target, std::uint32_t Number) const = 0;
    // Where an exception escaping a notice ends; it goes no further.
    virtual void HandleBackgroundException(std::exception_ptr Error);

private:
    asio::io_context& Io;
    asio::strand<asio::io_context::executor_type> Notices;
    std::shared_ptr<int> Alive = std::make_shared<int>(0);
};
