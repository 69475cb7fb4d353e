#include "platform/tcp/handshake_room.h"

#include "platform/tcp/tcp_errors.h"
#include "platform/tcp/tcp_limits.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <iterator>
#include <stdexcept>
#include <sys/epoll.h>

namespace dualserv::tcp {

THandshakeRoom::THandshakeRoom(std::shared_ptr<Listener> listener,
                               const tls::TServerContext& context,
                               std::chrono::milliseconds handshakeTimeout, std::size_t capacity)
    : listener_(std::move(listener)), context_(context), handshakeTimeout_(handshakeTimeout),
      capacity_(std::max<std::size_t>(1, capacity)), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (!epoll_.IsOpen()) {
        throw ESocketError(errno);
    }
}

std::optional<TAcceptedSocket> THandshakeRoom::Next() {
    while (ready_.empty()) {
        if (listener_->Stopped()) {
            return std::nullopt;
        }
        WaitAndStep();
    }
    TAcceptedSocket socket = std::move(ready_.front());
    ready_.pop_front();
    return socket;
}

void THandshakeRoom::WaitAndStep() {
    WatchListener(waiting_.size() < capacity_);
    // A full room does not hear the listener stop: it looks every kTerminateCheck.
    std::int64_t timeout = listening_ ? -1 : kTerminateCheck.count();
    if (!waiting_.empty()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(waiting_.front().Deadline - TClock::now());
        const std::int64_t untilDeadline = std::clamp<std::int64_t>(left.count(), 0, INT_MAX);
        timeout = timeout < 0 ? untilDeadline : std::min(timeout, untilDeadline);
    }
    epoll_event events[kHandshakeEventsPerWait];
    int count =
        ::epoll_wait(epoll_.Get(), events, kHandshakeEventsPerWait, static_cast<int>(timeout));
    if (count < 0) {
        count = 0; // a signal; the loop waits again
    }
    // Guests leave only in their own step or after the whole batch, so that every event's guest
    // still exists when its turn comes.
    for (int i = 0; i < count; ++i) {
        if (events[i].data.ptr == nullptr) {
            AcceptOne();
        } else {
            Step(static_cast<TGuest*>(events[i].data.ptr)->Self);
        }
    }
    DropExpired();
}

void THandshakeRoom::AcceptOne() {
    if (waiting_.size() >= capacity_) {
        return;
    }
    std::optional<TAcceptedSocket> socket = listener_->TryAccept();
    if (!socket) {
        return; // taken by another turn, or the listener stopped
    }
    try {
        socket->Tls = std::make_unique<TTlsChannel>(context_, socket->Handle.Get());
    } catch (const std::runtime_error&) {
        return; // no TLS state for it now (ETlsError, ETlsFailed): it closes unanswered
    }
    waiting_.push_back({std::move(*socket), TClock::now() + handshakeTimeout_, {}, false});
    waiting_.back().Self = std::prev(waiting_.end());
    Step(waiting_.back().Self);
}

void THandshakeRoom::Step(TGuests::iterator guest) {
    try {
        TTlsChannel& tls = *guest->Socket.Tls;
        if (!tls.Established()) {
            const TTlsWait wait = tls.Handshake();
            if (wait != TTlsWait::None) {
                Arm(*guest, wait == TTlsWait::Writable ? EPOLLOUT : EPOLLIN);
                return;
            }
            if (!tls.HasPending()) {
                // Served once its request starts to arrive, as a plain connection is accepted.
                Arm(*guest, EPOLLIN);
                return;
            }
        }
        ready_.push_back(std::move(guest->Socket));
    } catch (const ETCPError&) {
        // A client that is no TLS client, or that left: its connection closes unanswered.
    }
    waiting_.erase(guest);
}

void THandshakeRoom::Arm(TGuest& guest, std::uint32_t events) {
    epoll_event event{};
    event.events = events | EPOLLONESHOT;
    event.data.ptr = &guest;
    if (::epoll_ctl(epoll_.Get(), guest.Watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD,
                    guest.Socket.Handle.Get(), &event) != 0) {
        throw ESocketError(errno);
    }
    guest.Watched = true;
}

void THandshakeRoom::WatchListener(bool watch) {
    if (watch == listening_) {
        return;
    }
    // Exclusive: a new client wakes one of the turns waiting for it, not all of them.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.ptr = nullptr;
    // Without memory for the entry the room stays deaf to the listener, and tries again after
    // its next wait, which is then kTerminateCheck at most.
    if (::epoll_ctl(epoll_.Get(), watch ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listener_->NativeHandle(),
                    &event) == 0) {
        listening_ = watch;
    }
}

void THandshakeRoom::DropExpired() {
    if (waiting_.empty()) {
        return;
    }
    // SECURITY: a handshake that stalls, or a client that never asks, holds its place only so long.
    const TClock::time_point now = TClock::now();
    while (!waiting_.empty() && waiting_.front().Deadline <= now) {
        waiting_.pop_front();
    }
}

} // namespace dualserv::tcp
