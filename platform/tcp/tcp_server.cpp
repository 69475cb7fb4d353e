#include "platform/tcp/tcp_server.h"

#include "platform/tcp/tcp_errors.h"

namespace dualserv::tcp {

namespace {

asio::ip::tcp::endpoint EndpointOf(const TSocketBinding& binding) {
    if (binding.IP.empty()) {
        return {asio::ip::address_v4::any(), binding.Port};
    }
    std::error_code error;
    const auto address = asio::ip::make_address_v4(binding.IP, error);
    if (error) {
        throw ESocketError(EINVAL, "Invalid address: " + binding.IP);
    }
    return {address, binding.Port};
}

} // namespace

TTCPServer::TTCPServer() : pool_(*this) {}

TTCPServer::~TTCPServer() {
    DeactivateForDestruction();
}

void TTCPServer::DeactivateForDestruction() noexcept {
    try {
        SetActive(false);
    } catch (const ETerminateThreadTimeout&) {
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
    std::vector<TSocketBinding> bindings = Bindings;
    if (bindings.empty()) {
        bindings.push_back({"", DefaultPort});
    }
    std::vector<std::unique_ptr<Listener>> opened;
    for (const auto& binding : bindings) {
        opened.push_back(std::make_unique<Listener>(
            context_, EndpointOf(binding),
            [this](asio::ip::tcp::socket socket) { pool_.Dispatch(std::move(socket)); }));
    }
    pool_.Open();
    listeners_ = std::move(opened);
    for (auto& listener : listeners_) {
        listener->Start();
    }
    active_ = true;
}

void TTCPServer::Deactivate() {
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
        const auto endpoint = listener->LocalEndpoint();
        bound.push_back({endpoint.address().to_string(), endpoint.port()});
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
