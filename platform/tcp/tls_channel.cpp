/*
 * Drives OpenSSL's server side over a non-blocking socket, one attempt per call. Handshake, Read,
 * Write and SendFile empty the thread's error queue, make their OpenSSL call and pass a failure to
 * Unfinished, which turns it into a wait, an end of stream or an exception. The handshake sets
 * established_ and a fatal failure sets finished_; SendCloseNotify consults both before it sends.
 */
#include "platform/tcp/tls_channel.h"

#include "platform/tcp/tcp_errors.h"
#include "platform/tls/server_context.h"
#include "platform/tls/tls_errors.h"

#include <cerrno>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace dualserv::tcp {

TTlsChannel::TTlsChannel(const tls::TServerContext& context, int socket)
    : connection_(context.NewConnection(), SSL_free) {
    // The socket BIO does not close the descriptor, which stays the connection's.
    if (SSL_set_fd(connection_.get(), socket) != 1) {
        throw ETlsFailed(tls::TakeOpenSslErrors());
    }
    // One socket read may take in more than the current record, which saves system calls but
    // leaves bytes inside OpenSSL that only HasPending reveals.
    SSL_set_read_ahead(connection_.get(), 1);
    SSL_set_num_tickets(connection_.get(), 1);
}

TTlsChannel::~TTlsChannel() = default;

// Callers pass errno as an argument, so it is captured before SSL_get_error or the queue calls can
// change it.
TTlsStep TTlsChannel::Unfinished(int result, int error) {
    switch (SSL_get_error(connection_.get(), result)) {
    case SSL_ERROR_WANT_READ:
        return {0, TTlsWait::Readable};
    case SSL_ERROR_WANT_WRITE:
        return {0, TTlsWait::Writable};
    case SSL_ERROR_ZERO_RETURN:
        // finished_ stays false here, since our own close_notify may still be sent in reply.
        return {0, TTlsWait::None}; // the peer's close_notify
    case SSL_ERROR_SYSCALL:
        // OpenSSL forbids SSL_shutdown after a fatal error; finished_ makes SendCloseNotify skip
        // it.
        finished_ = true;
        ERR_clear_error();
        if (error == 0) {
            return {0, TTlsWait::None}; // closed without close_notify
        }
        throw ESocketError(error);
    default:
        finished_ = true;
        // Clients often close without close_notify; HTTP's own framing shows a cut answer.
        if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            ERR_clear_error();
            return {0, TTlsWait::None};
        }
        throw ETlsFailed(tls::TakeOpenSslErrors());
    }
}

TTlsWait TTlsChannel::Handshake() {
    // OpenSSL reads the reason of a failure from this thread's error queue, which must start empty.
    ERR_clear_error();
    const int result = SSL_accept(connection_.get());
    if (result == 1) {
        established_ = true;
        // Asked only now because OpenSSL hands the send keys to the kernel during the handshake.
        kernelSends_ = BIO_get_ktls_send(SSL_get_wbio(connection_.get()));
        return TTlsWait::None;
    }
    const TTlsStep step = Unfinished(result, errno);
    // From Unfinished, None means the peer ended the stream; returned as it is, it would look like
    // a completed handshake.
    if (step.Wait == TTlsWait::None) {
        throw EConnClosedGracefully();
    }
    return step.Wait;
}

TTlsStep TTlsChannel::Read(char* buffer, std::size_t size) {
    ERR_clear_error();
    std::size_t count = 0;
    const int result = SSL_read_ex(connection_.get(), buffer, size, &count);
    return result == 1 ? TTlsStep{count, TTlsWait::None} : Unfinished(result, errno);
}

TTlsStep TTlsChannel::Write(const char* data, std::size_t size) {
    ERR_clear_error();
    std::size_t count = 0;
    const int result = SSL_write_ex(connection_.get(), data, size, &count);
    if (result == 1) {
        return {count, TTlsWait::None};
    }
    const TTlsStep step = Unfinished(result, errno);
    if (step.Wait == TTlsWait::None) {
        throw ESocketError(EPIPE); // the peer ended the stream: nothing more can reach it
    }
    return step;
}

TTlsStep TTlsChannel::SendFile(int file, off_t offset, std::size_t size) {
    ERR_clear_error();
    const ossl_ssize_t sent = SSL_sendfile(connection_.get(), file, offset, size, 0);
    if (sent >= 0) {
        return {static_cast<std::size_t>(sent), TTlsWait::None};
    }
    const TTlsStep step = Unfinished(static_cast<int>(sent), errno);
    if (step.Wait == TTlsWait::None) {
        throw ESocketError(EPIPE);
    }
    return step;
}

bool TTlsChannel::HasPending() const {
    return SSL_has_pending(connection_.get()) == 1;
}

TTlsWait TTlsChannel::SendCloseNotify() {
    if (!established_ || finished_) {
        return TTlsWait::None;
    }
    ERR_clear_error();
    const int result = SSL_shutdown(connection_.get());
    // Zero means only our close_notify went out, one that the peer's has arrived too.
    if (result >= 0) {
        finished_ = true; // sent; the peer's answer is not waited for
        return TTlsWait::None;
    }
    if (SSL_get_error(connection_.get(), result) == SSL_ERROR_WANT_WRITE) {
        return TTlsWait::Writable;
    }
    // Other failures end the attempt without an exception, and their queue entries must not linger
    // for later OpenSSL calls on this thread.
    finished_ = true;
    ERR_clear_error();
    return TTlsWait::None;
}

} // namespace dualserv::tcp
