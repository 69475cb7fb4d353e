#include "platform/tcp/listener.h"

#include "platform/tcp/tcp_errors.h"
#include "platform/tcp/tcp_limits.h"

#include <cerrno>
#include <chrono>
#include <sys/socket.h>

namespace dualserv::tcp {

namespace {

void Check(const std::error_code& error) {
    if (error) {
        throw ESocketError(error.value());
    }
}

} // namespace

Listener::Listener(asio::io_context& context, const asio::ip::tcp::endpoint& endpoint,
                   AcceptHandler onAccept)
    : acceptor_(context), onAccept_(std::move(onAccept)) {
    std::error_code error;
    acceptor_.open(endpoint.protocol(), error);
    Check(error);
    acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    Check(error);
    acceptor_.bind(endpoint, error);
    Check(error);
    acceptor_.listen(kListenBacklog, error);
    Check(error);
    local_ = acceptor_.local_endpoint(error);
    Check(error);
}

Listener::~Listener() {
    Stop();
}

void Listener::Start() {
    thread_ = std::thread([this] { AcceptLoop(); });
}

void Listener::Stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        // Wakes the blocked accept(2); closing the descriptor under it would race.
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        thread_.join();
    }
    std::error_code ignored;
    acceptor_.close(ignored);
}

void Listener::AcceptLoop() {
    while (!stopping_) {
        std::error_code error;
        asio::ip::tcp::socket socket = acceptor_.accept(error);
        if (stopping_) {
            return;
        }
        if (!error) {
            onAccept_(std::move(socket));
        } else if (error.value() == EMFILE || error.value() == ENFILE || error.value() == ENOBUFS ||
                   error.value() == ENOMEM) {
            // Out of descriptors or memory: give running connections time to end.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

} // namespace dualserv::tcp
