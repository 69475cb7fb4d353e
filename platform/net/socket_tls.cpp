/*
 * Runs the server side of TLS on a socket's descriptor, one OpenSSL call per step. Handshake,
 * Read, Write and SendFile clear the error queue and errno, make their call, and leave an
 * unsuccessful result to Outcome, which turns it into a step. A fatal error sets the phase to
 * Failed and records the reason, after which SendCloseNotify sends nothing.
 */
#include "platform/net/socket_tls.h"

#include "platform/tls/tls_errors.h"

#include <cerrno>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>

TSocketTls::TSocketTls(SSL* Connection, int Handle) : Ssl(Connection) {
    // A peer that closes without close_notify ends the stream like one that sends it: an FTP
    // client that drops its control connection has simply left.
    SSL_set_options(Ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (SSL_set_fd(Ssl, Handle) != 1) {
        // The destructor does not run when the constructor throws, so the connection is freed
        // here.
        SSL_free(Ssl);
        throw dualserv::tls::ETlsError("cannot start TLS: " + dualserv::tls::TakeOpenSslErrors());
    }
    SSL_set_accept_state(Ssl);
}

TSocketTls::~TSocketTls() {
    SSL_free(Ssl);
}

TSocketTls::TStep TSocketTls::Outcome(int Result) {
    // Saved first, because the OpenSSL calls below may change errno.
    const int SavedErrno = errno;
    switch (SSL_get_error(Ssl, Result)) {
    case SSL_ERROR_WANT_READ:
        return TStep::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return TStep::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return TStep::Closed;
    case SSL_ERROR_SYSCALL:
        // No queued error and errno still 0 mean a plain end of stream; this holds only because
        // the callers zero errno beforehand.
        if (ERR_peek_error() == 0 && SavedErrno == 0)
            return TStep::Closed;
        FFailureReason = dualserv::tls::TakeOpenSslErrors(std::strerror(SavedErrno));
        break;
    default:
        FFailureReason = dualserv::tls::TakeOpenSslErrors();
        break;
    }
    FPhase = TPhase::Failed;
    return TStep::Failed;
}

TSocketTls::TStep TSocketTls::Handshake() {
    // SSL_get_error also looks at the thread's error queue, so a leftover entry could turn a mere
    // wait into a failure.
    ERR_clear_error();
    errno = 0;
    const int Result = SSL_do_handshake(Ssl);
    if (Result == 1) {
        FPhase = TPhase::Open;
        return TStep::Done;
    }
    TStep Step = Outcome(Result);
    // A close that simply ends a Read is a failure here; Outcome leaves the phase alone on Closed,
    // so it is set here.
    if (Step == TStep::Closed) {
        FFailureReason = "the client closed the connection during the TLS handshake";
        FPhase = TPhase::Failed;
        return TStep::Failed;
    }
    return Step;
}

TSocketTls::TStep TSocketTls::Read(void* Buffer, std::size_t Length, std::size_t& Count) {
    ERR_clear_error();
    errno = 0;
    Count = 0;
    const int Result = SSL_read_ex(Ssl, Buffer, Length, &Count);
    return Result == 1 ? TStep::Done : Outcome(Result);
}

TSocketTls::TStep TSocketTls::Write(const void* Data, std::size_t Length, std::size_t& Count) {
    ERR_clear_error();
    errno = 0;
    Count = 0;
    const int Result = SSL_write_ex(Ssl, Data, Length, &Count);
    return Result == 1 ? TStep::Done : Outcome(Result);
}

bool TSocketTls::HasPendingPlaintext() const {
    return SSL_pending(Ssl) > 0;
}

bool TSocketTls::KernelSends() const {
    return BIO_get_ktls_send(SSL_get_wbio(Ssl)) != 0;
}

TSocketTls::TStep TSocketTls::SendFile(int FileFd, std::int64_t Offset, std::size_t Length,
                                       std::size_t& Count) {
    ERR_clear_error();
    errno = 0;
    Count = 0;
    const ossl_ssize_t Sent = SSL_sendfile(Ssl, FileFd, static_cast<off_t>(Offset), Length, 0);
    // Zero is Done too, with Count 0, so Done alone does not prove progress.
    if (Sent >= 0) {
        Count = static_cast<std::size_t>(Sent);
        return TStep::Done;
    }
    return Outcome(static_cast<int>(Sent));
}

TSocketTls::TStep TSocketTls::SendCloseNotify() {
    if (CloseNotifySent || FPhase != TPhase::Open)
        return TStep::Done;
    ERR_clear_error();
    errno = 0;
    const int Result = SSL_shutdown(Ssl);
    // Only a full socket leaves CloseNotifySent false for another try; 0 means sent but not yet
    // answered, and the answer is not awaited.
    if (Result < 0 && SSL_get_error(Ssl, Result) == SSL_ERROR_WANT_WRITE)
        return TStep::WantWrite;
    ERR_clear_error(); // a peer gone already leaves nothing to tell
    CloseNotifySent = true;
    return TStep::Done;
}
