// The TLS side of TCustomAsyncSocket: starting it, the handshake, and the plaintext forms of
// reading, writing and sending files. The plain paths call in here only when TLS is active.
#include "platform/net/async_socket.h"
#include "platform/net/net_limits.h"
#include "platform/net/socket_tls.h"
#include "platform/tls/server_context.h"
#include "platform/tls/tls_errors.h"

#include <algorithm>
#include <asio/post.hpp>
#include <cerrno>
#include <openssl/ssl.h>
#include <unistd.h>

namespace {

// What a socket reports for a TLS failure; the reason is kept apart (TlsFailureReason).
constexpr int TlsFailureError = EPROTO;

} // namespace

// The session is built and configured in a local first, so a throw on the way leaves Tls null and
// the socket in plain operation.
void TCustomAsyncSocket::StartTls(const dualserv::tls::TServerContext& Context,
                                  const TTlsStart& How) {
    // A second start is refused as well, since Tls stays set from the first one even while its
    // handshake is still running.
    if (FState != ssConnected || Tls)
        throw dualserv::tls::ETlsError("TLS cannot start on this connection");
    auto Started = std::make_unique<TSocketTls>(Context.NewConnection(), NativeHandle());
    if (!How.ResumptionTag.empty())
        dualserv::tls::TServerContext::SetResumptionTag(Started->Native(), How.ResumptionTag);
    if (!How.IssueTickets)
        SSL_set_num_tickets(Started->Native(), 0);
    // TlsActive is true from here on, but WriteSome keeps using the plain socket until the phase
    // is Open, which lets output queued earlier leave in the clear.
    Tls = std::move(Started);
    // Posted, so that neither the caller nor its handlers see the outcome from inside this call.
    asio::post(Io, [this, Alive = TAliveToken(Alive), Gen = Generation] {
        // The token is tested first because no member may be read once the socket is destroyed.
        // The generation then catches a close, perhaps followed by a new connection, between the
        // post and this turn.
        if (Alive.expired() || Gen != Generation || !Tls)
            return;
        if (AllSent())
            OutputDrained(); // begins the handshake
        else if (!WriteArmed)
            FlushOutput();
    });
}

// False during the handshake, when TlsActive is already true.
bool TCustomAsyncSocket::TlsEstablished() const {
    return Tls && Tls->Phase() == TSocketTls::TPhase::Open;
}

SSL* TCustomAsyncSocket::TlsConnection() const {
    return Tls ? Tls->Native() : nullptr;
}

std::string TCustomAsyncSocket::TlsFailureReason() const {
    return Tls ? Tls->FailureReason() : std::string();
}

// Runs the handshake as far as it gets without blocking. When OpenSSL needs the descriptor, the
// matching wait is armed and control goes back to the io_context.
void TCustomAsyncSocket::ContinueHandshake() {
    switch (Tls->Handshake()) {
    case TSocketTls::TStep::WantRead:
        ArmRead();
        return;
    case TSocketTls::TStep::WantWrite:
        ArmWrite();
        return;
    case TSocketTls::TStep::Done: {
        FLastTraffic = std::chrono::steady_clock::now();
        // The handler may destroy or close this socket, so the token and generation are copied to
        // locals beforehand and compared before any member is used again.
        TAliveToken Token(Alive);
        const std::uint32_t Gen = Generation;
        FireTlsHandshakeDone(0);
        if (Token.expired() || Gen != Generation)
            return;
        // Output may have been queued before the phase became Open, or by the handler just now,
        // with no wait armed to move it.
        if (!AllSent() && !WriteArmed)
            FlushOutput();
        ArmRead();
        return;
    }
    default: {
        TAliveToken Token(Alive);
        const std::uint32_t Gen = Generation;
        // Reported before closing, while Tls is still set, so the handler can read
        // TlsFailureReason.
        FireTlsHandshakeDone(TlsFailureError);
        if (!Token.expired() && Gen == Generation)
            CloseWithError(TlsFailureError);
        return;
    }
    }
}

// Returns 0 until the phase is Open, as the incoming bytes belong to the handshake until then.
int TCustomAsyncSocket::ReceiveTls(void* Buffer, std::size_t Length) {
    if (Tls->Phase() != TSocketTls::TPhase::Open)
        return 0;
    // One SSL_read yields one record at most: records are taken until the buffer is full or
    // none is left, so that a large buffer fills in one call as a plain read would fill it.
    auto* Into = static_cast<char*>(Buffer);
    std::size_t Total = 0;
    bool Reading = true;
    // With 40000 bytes asked and three full 16384-byte records waiting, the passes take 16384,
    // 16384 and 7232; the other 9152 stay inside OpenSSL for a later call.
    while (Reading && Total < Length) {
        std::size_t Count = 0;
        switch (Tls->Read(Into + Total, Length - Total, Count)) {
        case TSocketTls::TStep::Done:
            Total += Count;
            break;
        case TSocketTls::TStep::WantRead:
            Reading = false;
            break;
        case TSocketTls::TStep::WantWrite:
            TlsReadWantsWrite = true;
            ArmWrite();
            Reading = false;
            break;
        case TSocketTls::TStep::Closed:
            // The return value alone cannot tell a close from having nothing to read; this flag
            // records the difference.
            PeerEof = true;
            Reading = false;
            break;
        default:
            ReadError = TlsFailureError; // the socket closes after the bytes read before
            Reading = false;
            break;
        }
    }
    // Bytes win over a failure met in the same call: they are returned now and ReadError keeps the
    // failure. Only a call that yields nothing returns -1.
    if (Total > 0)
        FLastTraffic = std::chrono::steady_clock::now();
    else if (ReadError != 0)
        return -1;
    return static_cast<int>(Total);
}

// Returns the bytes taken. On the TLS path a successful write leaves Error untouched, so callers
// must pass it in clear.
std::size_t TCustomAsyncSocket::WriteSome(const char* Data, std::size_t Length,
                                          std::error_code& Error) {
    if (!Tls || Tls->Phase() != TSocketTls::TPhase::Open)
        return Sock.write_some(asio::buffer(Data, Length), Error);
    std::size_t Count = 0;
    switch (Tls->Write(Data, Length, Count)) {
    case TSocketTls::TStep::Done:
        break;
    case TSocketTls::TStep::WantRead:
        // Both waits come back as would_block; this flag marks the one that ends with input from
        // the peer, not with room for output.
        TlsWriteWantsRead = true;
        Error = asio::error::would_block;
        break;
    case TSocketTls::TStep::WantWrite:
        Error = asio::error::would_block;
        break;
    default:
        Error = std::error_code(TlsFailureError, std::system_category());
        break;
    }
    return Count;
}

bool TCustomAsyncSocket::FlushFileTls(std::error_code& Error) {
    const bool Drained = WriteFilePieces(Error);
    // FileLeft drops when a piece is read, not when it is sent. For a 300000-byte range the second
    // piece of 37856 bytes brings it to 0 while those bytes are still in the buffer, and this flag
    // keeps AllSent false until they have left.
    TlsFileStaged = Tls->FilePos < Tls->FileEnd;
    return Drained;
}

bool TCustomAsyncSocket::WriteFilePieces(std::error_code& Error) {
    TSocketTls& Session = *Tls;
    while (FileLeft > 0 || Session.FilePos < Session.FileEnd) {
        std::size_t Count = 0;
        // When the kernel encrypts, the file goes out directly and the staging buffer is not used.
        if (Session.KernelSends()) {
            const auto Asked =
                static_cast<std::size_t>(std::min<std::int64_t>(FileLeft, TlsFilePieceSize));
            const auto Step = Session.SendFile(FileFd, FileOffset, Asked, Count);
            if (Step != TSocketTls::TStep::Done) {
                if (Step == TSocketTls::TStep::WantRead)
                    TlsWriteWantsRead = true;
                Error = Step == TSocketTls::TStep::Failed
                            ? std::error_code(TlsFailureError, std::system_category())
                            : std::error_code(asio::error::would_block);
                return false;
            }
            if (Count == 0)
                FileLeft = 0; // the file is shorter than the range
            FileOffset += static_cast<std::int64_t>(Count);
            FileLeft -= static_cast<std::int64_t>(Count);
        } else {
            // The next piece is read only after the last one is fully written. A write that must
            // wait is thus repeated with the same unsent bytes at the same address, as OpenSSL
            // expects of a retry.
            if (Session.FilePos == Session.FileEnd) {
                // Large pieces, so that OpenSSL writes full records and a wake-up moves many.
                if (!Session.FileBuffer)
                    Session.FileBuffer = std::make_unique<char[]>(TlsFilePieceSize);
                const auto Asked =
                    static_cast<std::size_t>(std::min<std::int64_t>(FileLeft, TlsFilePieceSize));
                ssize_t Read = ::pread(FileFd, Session.FileBuffer.get(), Asked, FileOffset);
                if (Read < 0 && errno == EINTR)
                    continue;
                if (Read < 0) {
                    Error = std::error_code(errno, std::system_category());
                    return false;
                }
                if (Read == 0) {
                    FileLeft = 0; // the file is shorter than the range
                    continue;
                }
                Session.FilePos = 0;
                Session.FileEnd = static_cast<std::size_t>(Read);
                FileOffset += Read;
                FileLeft -= Read;
            }
            Count = WriteSome(Session.FileBuffer.get() + Session.FilePos,
                              Session.FileEnd - Session.FilePos, Error);
            // Advanced before Error is looked at, so the next call resumes behind whatever was
            // taken.
            Session.FilePos += Count;
            if (Error)
                return false;
        }
        if (Count > 0)
            FLastTraffic = std::chrono::steady_clock::now();
    }
    // Forgotten, not closed: the descriptor belongs to the caller of SendFile.
    FileFd = -1;
    return true;
}

// False only when the alert must wait for room in the socket. Any other result, a failure
// included, counts as finished, so it cannot hold up the shutdown.
bool TCustomAsyncSocket::FlushCloseNotify(std::error_code& Error) {
    if (!Tls || !ShutdownSendPending)
        return true;
    if (Tls->SendCloseNotify() == TSocketTls::TStep::WantWrite) {
        Error = asio::error::would_block;
        return false;
    }
    return true;
}
