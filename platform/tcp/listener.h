#pragma once

#include "platform/fs/unique_fd.h"
#include "platform/tcp/accepted_socket.h"

#include <atomic>
#include <optional>

namespace dualserv::tcp {

// How accepted connections start; see TTCPServer for each.
struct TListenOptions {
    bool DeferAccept = false; // acceptable only once the client has sent something
    bool Cork = false;        // accepted corked (TCP_CORK)
};

// One listening socket. There is no accepting thread of its own: the connection threads whose
// turn it is wait in Accept, and the one that takes a connection serves it itself, so no
// connection is handed from thread to thread. Connections are plain non-blocking descriptors
// that their threads read and write directly; no event loop watches them.
class Listener {
public:
    // Binds and listens at once, so that a taken port is reported to the caller (ESocketError).
    Listener(const TSocketBinding& binding, const TListenOptions& options);
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Blocks until a connection arrives; none once Stop has been called.
    std::optional<TAcceptedSocket> Accept();
    // Wakes every thread blocked in Accept; the descriptor itself closes with the object, once
    // no thread can be inside Accept any more.
    void Stop();
    // The address and port as bound, with the port the system picked.
    TSocketBinding LocalBinding() const { return local_; }

private:
    fs::UniqueFd socket_;
    TSocketBinding local_;
    std::atomic<bool> stopping_ = false;
};

} // namespace dualserv::tcp
