#include "platform/net/notice_control.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

TNoticeWndControl::TNoticeWndControl(asio::io_context& IoContext)
    : Io(IoContext), Notices(asio::make_strand(IoContext)) {}

void TNoticeWndControl::PostNotice(const void* Target, std::uint32_t Number,
                                   std::function<void()> Action) {
    // The strand keeps notices in posting order, also when they come from several threads.
    asio::post(Notices, GuardedByTarget(Target, Number, std::move(Action)));
}

void TNoticeWndControl::PostNoticeAfter(std::chrono::steady_clock::duration Delay,
                                        const void* Target, std::uint32_t Number,
                                        std::function<void()> Action) {
    // The timer is owned by its own handler, so nothing has to cancel it: a control destroyed
    // meanwhile is not touched, and a target gone by then drops the notice.
    auto Timer = std::make_shared<asio::steady_timer>(Io, Delay);
    Timer->async_wait([this, Alive = std::weak_ptr<int>(Alive), Timer, Target, Number,
                       Action = std::move(Action)](const std::error_code&) mutable {
        if (!Alive.expired())
            PostNotice(Target, Number, std::move(Action));
    });
}

void TNoticeWndControl::HandleBackgroundException(std::exception_ptr) {
    // Deferred work has no caller to report to; a descendant may log it.
}
