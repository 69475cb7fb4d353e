#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <functional>
#include <thread>

namespace dualserv::tcp {

// One listening socket with its accepting thread.
class Listener {
public:
    using AcceptHandler = std::function<void(asio::ip::tcp::socket)>;

    // Binds and listens at once, so that a taken port is reported to the caller; accepting starts
    // with Start.
    Listener(asio::io_context& context, const asio::ip::tcp::endpoint& endpoint,
             AcceptHandler onAccept);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void Start();
    void Stop();
    asio::ip::tcp::endpoint LocalEndpoint() const { return local_; }

private:
    void AcceptLoop();

    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::endpoint local_;
    AcceptHandler onAccept_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

} // namespace dualserv::tcp
