#pragma once

#include "platform/fs/unique_fd.h"
#include "platform/tcp/accepted_socket.h"

#include <atomic>
#include <functional>
#include <optional>

namespace dualserv::tcp {

// How accepted connections start; see TTCPServer for each.
struct TListenOptions {
    bool DeferAccept = false; // acceptable only once the client has sent something
    bool Cork = false;        // accepted corked (TCP_CORK)
    // Accepted through TryAccept by a thread that waits for the listener beside other sockets.
    bool NonBlocking = false;
    // Told the error number when accepting pauses for want of descriptors or memory; once per
    // episode, which ends with the next connection accepted.
    std::function<void(int)> OnAcceptPaused;
};

// One listening socket. There is no accepting thread of its own: the connection threads whose
// turn it is wait in Accept, and the one that takes a connection serves it itself, so no
// connection is handed from thread to thread. Connections are plain non-blocking descriptors
// that their threads read and write directly; only TLS handshakes wait in an epoll set before
// that (THandshakeRoom).
class Listener {
public:
    // Binds and listens at once, so that a taken port is reported to the caller (ESocketError).
    Listener(const TSocketBinding& binding, const TListenOptions& options);
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Blocks until a connection arrives; none once Stop has been called. Out of descriptors or
    // memory, it pauses for kAcceptPauseWhenExhausted between tries, so that it never spins.
    std::optional<TAcceptedSocket> Accept();
    // A connection if one is waiting (NonBlocking listeners); none at once otherwise. Out of
    // descriptors or memory, it pauses as Accept does.
    std::optional<TAcceptedSocket> TryAccept();
    bool Stopped() const { return stopping_; }
    int NativeHandle() const { return socket_.Get(); }
    // Wakes every thread blocked in Accept; the descriptor itself closes with the object, once
    // no thread can be inside Accept any more.
    void Stop();
    // The address and port as bound, with the port the system picked.
    TSocketBinding LocalBinding() const { return local_; }

private:
    // Pauses after accept(2) failed with `error` for want of resources, telling it once per
    // episode.
    void PauseForResources(int error);

    fs::UniqueFd socket_;
    TSocketBinding local_;
    std::function<void(int)> onAcceptPaused_;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> exhausted_ = false; // accepting pauses until resources free up
};

} // namespace dualserv::tcp
