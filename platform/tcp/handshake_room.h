#pragma once

#include "platform/fs/unique_fd.h"
#include "platform/tcp/accepted_socket.h"
#include "platform/tcp/listener.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>

namespace dualserv::tls {
class TServerContext;
}

namespace dualserv::tcp {

// Where the connections of a TLS listener wait for their clients until their handshake is done
// and their first request bytes are there. The thread that has a turn to accept waits for the
// listener and for all of them at once (one epoll set), and steps each handshake as its
// client's bytes arrive; it serves a connection only once it is ready. A short exchange (the
// handshake, a request, its answer, the close) then never makes a thread wait alone for its
// client and pass its turn on. The room goes with the turn from thread to thread; while nobody
// has the turn, its connections wait, as clients in the listen backlog do.
class THandshakeRoom {
public:
    using TClock = std::chrono::steady_clock;

    // Holds at most `capacity` connections; a handshake not done within handshakeTimeout of the
    // accept, or a client that sends nothing by then, is closed unanswered.
    THandshakeRoom(std::shared_ptr<Listener> listener, const tls::TServerContext& context,
                   std::chrono::milliseconds handshakeTimeout, std::size_t capacity);
    THandshakeRoom(const THandshakeRoom&) = delete;
    THandshakeRoom& operator=(const THandshakeRoom&) = delete;

    // The next connection to serve, its channel established; none once the listener has stopped.
    std::optional<TAcceptedSocket> Next();

private:
    struct TGuest;
    using TGuests = std::list<TGuest>;
    struct TGuest {
        TAcceptedSocket Socket;
        TClock::time_point Deadline;
        TGuests::iterator Self; // its place in waiting_, for its readiness events
        bool Watched = false;   // in the epoll set (armed or not)
    };

    // Waits for readiness or the nearest deadline, and steps whatever became ready.
    void WaitAndStep();
    void AcceptOne();
    // Takes the guest's handshake as far as its client's bytes allow: the guest then waits
    // again, is ready to serve, or, failed, is gone.
    void Step(TGuests::iterator guest);
    // One readiness event of the guest's socket, after which it is not watched until armed again.
    void Arm(TGuest& guest, std::uint32_t events);
    // Watches the listener while there is room for another handshake.
    void WatchListener(bool watch);
    void DropExpired();

    const std::shared_ptr<Listener> listener_;
    const tls::TServerContext& context_;
    const std::chrono::milliseconds handshakeTimeout_;
    const std::size_t capacity_;
    fs::UniqueFd epoll_;
    bool listening_ = false;
    TGuests waiting_; // in the order of their deadlines, which all have the same timeout
    std::deque<TAcceptedSocket> ready_;
};

} // namespace dualserv::tcp
