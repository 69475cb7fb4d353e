/*
 * Switches the server on and off and wraps the serving of each connection. Activation opens every
 * binding before the pool starts on any of them, so one that cannot be opened leaves the server
 * inactive with none served. Deactivation stops the listeners before it shuts the pool down.
 */
#include "platform/tcp/tcp_server.h"

#include "platform/tcp/tcp_errors.h"

namespace dualserv::tcp {

TTCPServer::TTCPServer() : pool_(*this) {}

TTCPServer::~TTCPServer() {
    DeactivateForDestruction();
}

void TTCPServer::DeactivateForDestruction() noexcept {
    try {
        SetActive(false);
    } catch (const ETerminateThreadTimeout&) {
        // Deactivate has already cleared active_, so a second SetActive(false) would return at
        // once; the remaining threads are joined directly.
        pool_.JoinAll();
    }
}

void TTCPServer::SetActive(bool active) {
    if (active == active_) {
        return;
    }
    if (active) {
        Activate();
    } else {
        Deactivate();
    }
}

void TTCPServer::Activate() {
    // Works on a copy, so the fallback binding never lands in the public Bindings and a later
    // activation reads DefaultPort afresh.
    std::vector<TSocketBinding> bindings = Bindings;
    if (bindings.empty()) {
        bindings.push_back({"", DefaultPort});
    }
    TListenOptions options;
    options.DeferAccept = DeferAccept;
    options.Cork = CorkConnections;
    options.OnAcceptPaused = OnAcceptPaused;
    options.NonBlocking = TlsContext != nullptr; // its handshake rooms wait for it
    std::vector<std::shared_ptr<Listener>> opened;
    for (const auto& binding : bindings) {
        opened.push_back(std::make_shared<Listener>(binding, options));
    }
    listeners_ = std::move(opened);
    for (const auto& listener : listeners_) {
        pool_.StartServing(listener, MaxConnections, TlsContext.get(), HandshakeTimeout);
    }
    active_ = true;
}

void TTCPServer::Deactivate() {
    // Cleared first, so the server counts as inactive even when the shutdown below throws.
    active_ = false;
    for (auto& listener : listeners_) {
        listener->Stop();
    }
    listeners_.clear();
    pool_.Shutdown();
}

std::vector<TSocketBinding> TTCPServer::ListeningBindings() const {
    std::vector<TSocketBinding> bound;
    for (const auto& listener : listeners_) {
        bound.push_back(listener->LocalBinding());
    }
    return bound;
}

void TTCPServer::RunConnection(TPeerThread& thread) {
    try {
        ServeConnection(thread);
    } catch (const std::exception& error) {
        if (OnException) {
            try {
                OnException(thread, error);
            } catch (...) {
                // An exception handler that fails has nobody left to report to.
            }
        }
    }
    thread.Connection().Disconnect();
}

} // namespace dualserv::tcp
