#include "platform/tcp/peer_thread.h"

#include "platform/tcp/connection_thread_pool.h"
#include "platform/tcp/tcp_server.h"

#include <csignal>
#include <pthread.h>

namespace dualserv::tcp {

TPeerThread::TPeerThread(ConnectionThreadPool& pool, TTCPServer& server)
    : pool_(pool), server_(server), thread_([this] { Run(); }) {}

TPeerThread::~TPeerThread() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TPeerThread::Run() {
    // sendfile(2) to a closed peer raises SIGPIPE; the error number is what we want instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::optional<asio::ip::tcp::socket> next;
    {
        std::unique_lock lock(pool_.mutex_);
        wake_.wait(lock, [this] { return pending_.has_value() || pool_.stopping_; });
        next.swap(pending_);
    }
    while (next) {
        Serve(std::move(*next));
        next = pool_.Park(*this);
    }
    std::lock_guard lock(pool_.mutex_);
    finished_ = true;
    pool_.threadFinished_.notify_all();
}

void TPeerThread::Serve(asio::ip::tcp::socket socket) {
    {
        std::lock_guard lock(pool_.mutex_);
        if (pool_.stopping_) {
            return; // the socket closes unserved
        }
        connection_ = std::make_unique<TTCPConnection>(std::move(socket));
    }
    server_.RunConnection(*this);
    std::lock_guard lock(pool_.mutex_);
    connection_.reset();
}

} // namespace dualserv::tcp
