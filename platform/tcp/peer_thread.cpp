/*
 * Runs a connection thread's loop: it takes a turn from the pool, serves connections while the
 * turn lasts, and asks again after serving one that had to wait. The handshake room comes and goes
 * with the turn. Stop reaches the served connection through mutex_.
 */
#include "platform/tcp/peer_thread.h"

#include "platform/tcp/connection_thread_pool.h"
#include "platform/tcp/tcp_server.h"

#include <csignal>
#include <pthread.h>

namespace dualserv::tcp {

TPeerThread::TPeerThread(ConnectionThreadPool& pool, TTCPServer& server,
                         std::shared_ptr<ListenerCrew> crew)
    : pool_(pool), server_(server), crew_(std::move(crew)),
      readBuffer_(std::make_unique_for_overwrite<char[]>(kReadBufferSize)),
      thread_([this] { Run(); }) {}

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
    // The mask is per thread, and sendfile(2) takes no flag like send(2)'s MSG_NOSIGNAL.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    while (pool_.TakeTurn(*crew_, room_) && AcceptWhileTurn()) {
    }
    pool_.Finished(*this);
}

bool TPeerThread::AcceptWhileTurn() {
    hasTurn_ = true;
    while (hasTurn_) {
        std::optional<TAcceptedSocket> socket = room_ ? room_->Next() : crew_->Socket->Accept();
        if (!socket) {
            pool_.DropTurn(*crew_, std::move(room_));
            return false;
        }
        Serve(std::move(*socket));
    }
    pool_.EndConnection(*crew_); // served without the turn, which it passed on
    return true;
}

void TPeerThread::Serve(TAcceptedSocket socket) {
    {
        std::lock_guard lock(mutex_);
        // A Stop that ran before connection_ was set had nothing to interrupt and left only this
        // flag.
        if (stopped_) {
            return; // the socket closes unserved
        }
        connection_ = std::make_unique<TTCPConnection>(std::move(socket), readBuffer_.get());
    }
    // Runs on this thread, so hasTurn_ needs no lock; if the connection never waits, the turn
    // stays and the loop accepts again.
    connection_->SetBeforeFirstWait([this] {
        hasTurn_ = false;
        pool_.PassTurn(crew_, std::move(room_));
    });
    server_.RunConnection(*this);
    // Stop calls Interrupt under this lock, so the connection cannot be destroyed during that
    // call.
    std::lock_guard lock(mutex_);
    connection_.reset();
}

void TPeerThread::Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (connection_) {
        connection_->Interrupt();
    }
}

} // namespace dualserv::tcp
