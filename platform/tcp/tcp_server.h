#pragma once

#include "platform/tcp/connection_thread_pool.h"
#include "platform/tcp/listener.h"
#include "platform/tcp/peer_thread.h"

#include <asio/io_context.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dualserv::tcp {

struct TSocketBinding {
    std::string IP;         // dotted IPv4 address; empty or "0.0.0.0" for all local addresses
    std::uint16_t Port = 0; // 0 lets the system pick a free port
};

// Threaded TCP server: one listening thread per binding and one thread per connection, which
// calls ServeConnection. A derived class must set Active to false in its own destructor, since
// its ServeConnection cannot run once it is destroyed.
class TTCPServer {
public:
    using TExceptionEvent = std::function<void(TPeerThread&, const std::exception&)>;

    TTCPServer();
    virtual ~TTCPServer();
    TTCPServer(const TTCPServer&) = delete;
    TTCPServer& operator=(const TTCPServer&) = delete;

    std::vector<TSocketBinding> Bindings; // none: one binding on all addresses at DefaultPort
    std::uint16_t DefaultPort = 0;
    // Errors that leave ServeConnection; the connection is closed either way.
    TExceptionEvent OnException;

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

    asio::io_context context_; // only the sockets' executor: never run, I/O is blocking
    ConnectionThreadPool pool_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    bool active_ = false;
};

} // namespace dualserv::tcp
