#pragma once

#include "platform/tcp/connection_thread_pool.h"
#include "platform/tcp/listener.h"
#include "platform/tcp/peer_thread.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dualserv::tls {
class TServerContext;
}

namespace dualserv::tcp {

// Threaded TCP server: one listening socket per binding and one thread per connection, which
// calls ServeConnection. Free connection threads wait on the listening socket themselves, and the
// thread that accepts a connection serves it. A derived class must set Active to false in its own
// destructor, since its ServeConnection cannot run once it is destroyed.
class TTCPServer {
public:
    using TExceptionEvent = std::function<void(TPeerThread&, const std::exception&)>;
    static constexpr unsigned kDefaultMaxConnections = 1000;

    TTCPServer();
    virtual ~TTCPServer();
    TTCPServer(const TTCPServer&) = delete;
    TTCPServer& operator=(const TTCPServer&) = delete;

    std::vector<TSocketBinding> Bindings; // none: one binding on all addresses at DefaultPort
    std::uint16_t DefaultPort = 0;
    // For protocols whose server never speaks first: a connection is accepted, and takes a
    // thread, only once its client has sent something (or after kDeferAcceptSeconds). A client
    // that never sends is then not answered at deactivation; it sees its connection reset when
    // it does send.
    bool DeferAccept = false;
    // For servers that close a connection after answering: connections start corked
    // (TCP_CORK), so that partial segments wait until a full one, TTCPConnection::Flush, the
    // disconnect, or 200 ms at most. An answer and the FIN then leave in one segment.
    bool CorkConnections = false;
    // Connections served at once on each binding; further clients wait in the listen backlog
    // until one ends. The connection threads are held to the cap as well.
    unsigned MaxConnections = kDefaultMaxConnections;
    // Connections speak TLS with this context (set before activation); none: plain TCP. Their
    // handshakes run before a thread serves them, and a connection whose handshake is not done,
    // or whose client has sent nothing after it, within HandshakeTimeout is closed unanswered.
    std::shared_ptr<const tls::TServerContext> TlsContext;
    std::chrono::milliseconds HandshakeTimeout{30000};
    // Errors that leave ServeConnection; the connection is closed either way.
    TExceptionEvent OnException;
    // Told the error number (EMFILE, ENFILE, ENOBUFS, ENOMEM) when a listener stops accepting for
    // a moment for want of descriptors or memory; once until a connection is accepted again. Runs
    // on a connection thread.
    std::function<void(int)> OnAcceptPaused;

    bool Active() const { return active_; }
    // Activation opens every binding (raising ESocketError when one cannot be opened);
    // deactivation closes the listeners, disconnects every connection and waits for the
    // connection threads, raising ETerminateThreadTimeout when they do not end in time.
    virtual void SetActive(bool active);
    // The bindings as actually bound, with the ports the system picked.
    std::vector<TSocketBinding> ListeningBindings() const;

protected:
    // For the destructor of a derived class: deactivates, and when threads outlast the wait,
    // joins them anyway rather than leave them running into a destroyed object.
    void DeactivateForDestruction() noexcept;
    // Serves one connection on its own thread; the connection is disconnected afterwards.
    virtual bool ServeConnection(TPeerThread& thread) = 0;

private:
    friend class TPeerThread;

    void Activate();
    void Deactivate();
    void RunConnection(TPeerThread& thread);

    ConnectionThreadPool pool_;
    std::vector<std::shared_ptr<Listener>> listeners_;
    bool active_ = false;
};

} // namespace dualserv::tcp
