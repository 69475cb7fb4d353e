#include "platform/net/notice_control.h"

#include <asio/post.hpp>

TNoticeWndControl::TNoticeWndControl(asio::io_context& IoContext)
    : Io(IoContext), Notices(asio::make_strand(IoContext)) {}

void TNoticeWndControl::PostNotice(const void* Target, std::uint32_t Number,
                                   std::function<void()> Action) {
    // The strand keeps notices in posting order, also when they come from several threads.
    asio::post(Notices, GuardedByTarget(Target, Number, std::move(Action)));
}

void TNoticeWndControl::HandleBackgroundException(std::exception_ptr) {
    // Deferred work has no caller to report to; a descendant may log it.
}
