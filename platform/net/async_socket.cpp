/*
 * Drives one TCP socket from an Asio io_context: listening, connecting out or adopting an accepted
 * descriptor, then moving data and file ranges, with optional TLS. Readiness waits are one-shot:
 * the read handler raises an event in which the owner calls Receive, then arms the next wait.
 * Output is queued, and FlushOutput pushes it until the kernel takes no more. Failures lead to
 * CloseWithError, which resets the object so that it can be opened again. Pending handlers carry a
 * token and the Generation value, by which they notice that their session is over.
 */
#include "platform/net/async_socket.h"

#include "platform/net/net_limits.h"
#include "platform/net/socket_address.h"
#include "platform/net/socket_error.h"
#include "platform/net/socket_tls.h"

#include <array>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using asio::ip::tcp;

bool WouldBlock(const std::error_code& Error) {
    return Error == asio::error::would_block || Error == asio::error::try_again;
}

// Accept failures that only time can mend: the connection stays queued until resources free up.
bool LacksResources(int Error) {
    return Error == EMFILE || Error == ENFILE || Error == ENOBUFS || Error == ENOMEM;
}

// Output already sent is dropped from the front once it is this large, so that a buffer fed
// while draining does not grow without end.
constexpr std::size_t CompactThreshold = 64 * 1024;

} // namespace

TCustomAsyncSocket::TCustomAsyncSocket(asio::io_context& IoContext, std::string SocketName)
    : Name(std::move(SocketName)), Io(IoContext), Sock(IoContext), Acceptor(IoContext) {}

// Raises no events, unlike Close. Handlers of aborted waits may still run after the object is
// gone; they find their token expired and return before touching a member.
TCustomAsyncSocket::~TCustomAsyncSocket() {
    Tls.reset();
    ReleaseHandles();
}

// An exception from an event handler stops here instead of unwinding through the io_context's run
// loop, where it would interrupt the other sockets served by that loop.
template <class Action> void TCustomAsyncSocket::RunEvent(Action&& Run) {
    try {
        Run();
    } catch (...) {
        HandleBackgroundException(std::current_exception());
    }
}

// Without OnBgException the exception is dropped. The handler must not throw itself: it runs
// inside RunEvent's catch block, which does not catch again.
void TCustomAsyncSocket::HandleBackgroundException(std::exception_ptr Error) {
    if (OnBgException)
        OnBgException(*this, Error);
}

void TCustomAsyncSocket::TriggerDataAvailable(int Error) {
    if (OnDataAvailable) {
        OnDataAvailable(*this, Error);
        return;
    }
    // Nobody reads: drop the input so that the peer's close is still seen.
    std::array<char, 4096> Scratch;
    // Ends on 0 (nothing left, or end of stream) and on -1; PeerEof and ReadError then tell
    // OnReadReady whether a close is due.
    while (Receive(Scratch.data(), Scratch.size()) > 0) {
    }
}

void TCustomAsyncSocket::TriggerSessionAvailable(int Error) {
    if (OnSessionAvailable)
        OnSessionAvailable(*this, Error);
}

void TCustomAsyncSocket::TriggerSessionConnected(int Error) {
    if (OnSessionConnected)
        OnSessionConnected(*this, Error);
}

void TCustomAsyncSocket::TriggerSessionClosed(int Error) {
    if (OnSessionClosed)
        OnSessionClosed(*this, Error);
}

void TCustomAsyncSocket::TriggerDataSent(int Error) {
    if (OnDataSent)
        OnDataSent(*this, Error);
}

void TCustomAsyncSocket::TriggerTlsHandshakeDone(int Error) {
    if (OnTlsHandshakeDone)
        OnTlsHandshakeDone(*this, Error);
}

void TCustomAsyncSocket::FireTlsHandshakeDone(int Error) {
    RunEvent([&] { TriggerTlsHandshakeDone(Error); });
}

// The new state is stored before the event, so a handler that looks at the socket already sees it.
void TCustomAsyncSocket::ChangeState(TSocketState NewState) {
    TSocketState OldState = FState;
    FState = NewState;
    if (OnChangeState)
        RunEvent([&] { OnChangeState(*this, OldState, NewState); });
}

// Each step runs only while Error is clear, so the first failure skips the rest and reaches one
// cleanup. That closes the half-opened acceptor and leaves the state ssClosed, ready for another
// attempt.
void TCustomAsyncSocket::Listen() {
    if (FState != ssClosed)
        throw ESocketException("Listen", EISCONN);
    tcp::endpoint Local(ParseAddress(Addr), ResolvePort(Port));
    std::error_code Error;
    Acceptor.open(Local.protocol(), Error);
    // "::" takes IPv4 clients too (dual stack); they appear as IPv4-mapped addresses.
    if (!Error && Local.address().is_v6())
        Acceptor.set_option(asio::ip::v6_only(!Local.address().is_unspecified()), Error);
    // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
    if (!Error)
        Acceptor.set_option(tcp::acceptor::reuse_address(true), Error);
    if (!Error)
        Acceptor.bind(Local, Error);
    if (!Error)
        Acceptor.listen(asio::socket_base::max_listen_connections, Error);
    // Accept calls accept4 directly: if the client left after the listener turned readable, the
    // call must fail with EAGAIN rather than block the thread.
    if (!Error)
        Acceptor.non_blocking(true, Error);
    if (Error) {
        ReleaseHandles();
        throw ESocketException("Listen", Error.value());
    }
    ChangeState(ssListening);
    ArmAccept();
}

void TCustomAsyncSocket::ArmAccept() {
    if (FState != ssListening)
        return;
    // The captured token shadows the member Alive. It is tested first because Generation lies in
    // the object and may be read only while that exists. A changed Generation means the session
    // that armed the wait was closed, even if the object has been opened again since.
    Acceptor.async_wait(tcp::acceptor::wait_read, [this, Alive = TAliveToken(Alive),
                                                   Gen = Generation](const std::error_code& Error) {
        if (Alive.expired() || Gen != Generation || Error == asio::error::operation_aborted)
            return;
        RunEvent([&] { TriggerSessionAvailable(Error ? Error.value() : 0); });
        if (Alive.expired() || Gen != Generation)
            return;
        // An Accept called from the event may have noted a shortage, even though its exception
        // ended in RunEvent.
        if (AcceptPauseError != 0)
            PauseAccepting();
        else
            ArmAccept();
    });
}

void TCustomAsyncSocket::PauseAccepting() {
    const int Error = AcceptPauseError;
    // Taken and cleared before the event, so that one failed accept leads to one pause.
    AcceptPauseError = 0;
    if (!AcceptStarved) {
        AcceptStarved = true; // one report per episode, however often the accept fails
        TAliveToken Token(Alive);
        const std::uint32_t Gen = Generation;
        if (OnAcceptPaused)
            RunEvent([&] { OnAcceptPaused(*this, Error); });
        if (Token.expired() || Gen != Generation)
            return; // closed by the event
    }
    if (!AcceptPause)
        AcceptPause = std::make_unique<asio::steady_timer>(Io);
    // SECURITY: the waiting connection keeps the listener readable; re-arming at once would spin
    // the engine thread for as long as descriptors are short.
    AcceptPause->expires_after(AcceptPauseInterval);
    AcceptPause->async_wait(
        [this, Alive = TAliveToken(Alive), Gen = Generation](const std::error_code& Error) {
            // A cancel can come too late for a timer that has already expired: its handler then
            // runs without an error, and only the Generation test stops it.
            if (Alive.expired() || Gen != Generation || Error == asio::error::operation_aborted)
                return;
            ArmAccept();
        });
}

// Returns a raw descriptor that the caller owns and SetHSocket can take over. Every failure
// raises, also EAGAIN for a client that has already left; only a lack of resources makes the
// listener pause.
int TCustomAsyncSocket::Accept() {
    if (FState != ssListening)
        throw ESocketException("Accept", EINVAL);
    int Handle = ::accept4(Acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (Handle < 0) {
        const int Error = errno;
        if (LacksResources(Error))
            AcceptPauseError = Error;
        throw ESocketException("Accept", Error);
    }
    // A success ends the shortage episode, so the next one is reported again.
    AcceptStarved = false;
    return Handle;
}

// Takes ownership of Handle whatever happens: on failure it is closed before the exception leaves,
// so the caller must not close it too. Attaching raises the state change but no session-connected
// event.
void TCustomAsyncSocket::SetHSocket(int Handle) {
    if (FState != ssClosed) {
        ::close(Handle);
        throw ESocketException("Attach", EISCONN);
    }
    std::error_code Error;
    sockaddr_storage Local{};
    socklen_t Length = sizeof(Local);
    ::getsockname(Handle, reinterpret_cast<sockaddr*>(&Local), &Length);
    Sock.assign(Local.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), Handle, Error);
    if (!Error)
        Sock.non_blocking(true, Error);
    // Output leaves in whole queued buffers; Nagle would only hold a reply back behind the
    // peer's delayed acknowledgement of the one before.
    if (!Error)
        Sock.set_option(tcp::no_delay(true), Error);
    if (Error) {
        // If assign failed, Sock does not own Handle and ReleaseHandles would leak it. After a
        // later failure Sock does own it, and closing it here as well would close it twice.
        if (!Sock.is_open())
            ::close(Handle);
        ReleaseHandles();
        throw ESocketException("Attach", Error.value());
    }
    ChangeState(ssConnected);
    ArmRead();
}

int TCustomAsyncSocket::HSocket() const {
    return NativeHandle();
}

// Without this option the kernel keeps an urgent byte out of the normal stream and Receive would
// not see it.
void TCustomAsyncSocket::ReceiveUrgentInline() {
    std::error_code Ignored;
    Sock.set_option(asio::socket_base::out_of_band_inline(true), Ignored);
}

void TCustomAsyncSocket::Connect() {
    if (FState != ssClosed)
        throw ESocketException("Connect", EISCONN);
    tcp::endpoint Remote(ParseAddress(Addr), ResolvePort(Port));
    tcp::endpoint Local(ParseAddress(LocalAddr), ResolvePort(LocalPort));
    // For example, the IPv4 wildcard with port 20 becomes the IPv6 wildcard with port 20 when the
    // remote is IPv6; a socket of one family cannot bind an address of the other.
    if (Local.address().is_unspecified() && Local.protocol() != Remote.protocol())
        Local = tcp::endpoint(Remote.protocol(), Local.port()); // "any" of the remote's family
    std::error_code Error;
    Sock.open(Remote.protocol(), Error);
    // With neither a local address nor a port asked for, the bind is skipped and the kernel
    // chooses both while connecting.
    if (!Error && (Local.port() != 0 || !Local.address().is_unspecified())) {
        // Several sessions may connect out from the same local port at once.
        Sock.set_option(tcp::socket::reuse_address(true), Error);
        if (!Error)
            Sock.bind(Local, Error);
    }
    if (!Error)
        Sock.non_blocking(true, Error);
    if (Error) {
        ReleaseHandles();
        throw ESocketException("Connect", Error.value());
    }
    ChangeState(ssConnecting);
    Sock.async_connect(
        Remote, [this, Alive = TAliveToken(Alive), Gen = Generation](const std::error_code& Error) {
            if (Alive.expired() || Gen != Generation || Error == asio::error::operation_aborted)
                return;
            // The state changes before the event, so that its handler can already call Send. On
            // failure the error goes to the connected event, and the closed event that follows
            // carries 0.
            if (!Error)
                ChangeState(ssConnected);
            RunEvent([&] { TriggerSessionConnected(Error ? Error.value() : 0); });
            if (Alive.expired() || Gen != Generation)
                return;
            if (Error)
                CloseWithError(0);
            else
                ArmRead();
        });
}

// Returns the bytes read, 0 when there is nothing now or the peer has finished, and -1 on failure.
// PeerEof and ReadError keep what the number cannot tell; the close itself is left to OnReadReady.
int TCustomAsyncSocket::Receive(void* Buffer, std::size_t Length) {
    if (FState != ssConnected)
        return -1;
    if (PeerEof || Length == 0)
        return 0;
    if (Tls)
        return ReceiveTls(Buffer, Length);
    std::error_code Error;
    std::size_t Count = Sock.read_some(asio::buffer(Buffer, Length), Error);
    if (!Error) {
        FLastTraffic = std::chrono::steady_clock::now();
        return static_cast<int>(Count);
    }
    if (WouldBlock(Error))
        return 0;
    if (Error == asio::error::eof) {
        PeerEof = true;
        return 0;
    }
    ReadError = Error.value();
    return -1;
}

// Moves bytes from the socket to a pipe inside the kernel, with the same return values as Receive.
int TCustomAsyncSocket::ReceiveToPipe(int PipeFd, std::size_t Length) {
    if (FState != ssConnected)
        return -1;
    if (PeerEof || Length == 0)
        return 0;
    if (Tls) {
        ReadError = EOPNOTSUPP; // the kernel holds records, not the plaintext
        return -1;
    }
    ssize_t Count = ::splice(Sock.native_handle(), nullptr, PipeFd, nullptr, Length,
                             SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (Count > 0) {
        FLastTraffic = std::chrono::steady_clock::now();
        return static_cast<int>(Count);
    }
    // For splice, 0 means end of stream. EAGAIN can mean an empty socket or a full pipe; like
    // EINTR it yields 0 and leaves PeerEof unset.
    if (Count == 0)
        PeerEof = true;
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        ReadError = errno;
    return ReadError != 0 ? -1 : 0;
}

// Only sets the flag. A wait already armed still completes, but raises no data event, and the
// input stays in the kernel until ResumeReceive arms again.
void TCustomAsyncSocket::PauseReceive() {
    ReceivePaused = true;
}

void TCustomAsyncSocket::ResumeReceive() {
    ReceivePaused = false;
    ArmRead();
}

void TCustomAsyncSocket::ArmRead() {
    const bool Handshaking = Tls && Tls->Phase() == TSocketTls::TPhase::Handshaking;
    if (ReadArmed || (ReceivePaused && !Handshaking) || FState != ssConnected || PeerEof)
        return;
    if (Tls && Tls->Phase() == TSocketTls::TPhase::Open && Tls->HasPendingPlaintext()) {
        PostReadReady(); // OpenSSL holds them: the descriptor will not turn readable for them
        return;
    }
    ReadArmed = true;
    Sock.async_wait(tcp::socket::wait_read, [this, Alive = TAliveToken(Alive),
                                             Gen = Generation](const std::error_code& Error) {
        if (Alive.expired() || Gen != Generation)
            return;
        ReadArmed = false;
        if (Error == asio::error::operation_aborted || ReceivePaused)
            return;
        if (Error) {
            CloseWithError(Error.value());
            return;
        }
        OnReadReady(Gen);
    });
}

// Stands in for a readiness wait when the plaintext is already in memory. Posting, rather than
// calling OnReadReady, keeps ArmRead from recursing through the event handlers, and ReadArmed
// holds off a second notification meanwhile.
void TCustomAsyncSocket::PostReadReady() {
    ReadArmed = true;
    asio::post(Io, [this, Alive = TAliveToken(Alive), Gen = Generation] {
        if (Alive.expired() || Gen != Generation)
            return;
        ReadArmed = false;
        if (!ReceivePaused)
            OnReadReady(Gen);
    });
}

// Gen is the session that was waiting. It is tested again, with the token, after calls that can
// run the owner's code, because an event may close, reopen or destroy the object.
void TCustomAsyncSocket::OnReadReady(std::uint32_t Gen) {
    TAliveToken Token(Alive);
    if (Tls && Tls->Phase() != TSocketTls::TPhase::Open) {
        if (Tls->Phase() == TSocketTls::TPhase::Handshaking)
            ContinueHandshake();
        return; // the plaintext before TLS is still leaving; the handshake waits for it
    }
    // A TLS write that stopped until the peer sends something is retried first, before the data
    // event.
    if (TlsWriteWantsRead) {
        TlsWriteWantsRead = false;
        FlushOutput();
        if (Token.expired() || Gen != Generation)
            return;
    }
    RunEvent([this] { TriggerDataAvailable(0); });
    if (Token.expired() || Gen != Generation)
        return;
    // Receive only records an error or the end of the stream. Acting on it after the event spares
    // the reader a close in the middle of its own read loop.
    if (ReadError != 0)
        CloseWithError(ReadError);
    else if (PeerEof)
        PeerClosed();
    else
        ArmRead();
}

// PeerEof stays set meanwhile, so ArmRead does not wait on a finished stream while the remaining
// output leaves.
void TCustomAsyncSocket::PeerClosed() {
    if (AllSent())
        CloseWithError(0);
    else
        CloseWhenDrained = true; // the reply still on its way goes out first
}

// Returns the full Length once the data is queued, not when it is sent; a write error shows up
// later as a close. While a write wait is armed the bytes just join the queue, and its handler
// flushes them in order.
int TCustomAsyncSocket::Send(const void* Data, std::size_t Length) {
    if (FState != ssConnected)
        return -1;
    OutBuf.append(static_cast<const char*>(Data), Length);
    if (!WriteArmed)
        FlushOutput();
    return static_cast<int>(Length);
}

// Returns Count as soon as the range is noted. FromFd is borrowed, never closed by the socket, and
// must stay open until the output has drained. There is room for one range only: a second call
// before that replaces the first.
std::int64_t TCustomAsyncSocket::SendFile(int FromFd, std::int64_t Offset, std::int64_t Count) {
    if (FState != ssConnected)
        return -1;
    FileFd = FromFd;
    FileOffset = Offset;
    FileLeft = Count;
    if (!WriteArmed)
        FlushOutput();
    return Count;
}

void TCustomAsyncSocket::FlushOutput() {
    if (Tls && Tls->Phase() == TSocketTls::TPhase::Handshaking) {
        ContinueHandshake(); // what was queued meanwhile waits for the handshake
        return;
    }
    std::error_code Error;
    while (OutPos < OutBuf.size() && !Error) {
        std::size_t Count = WriteSome(OutBuf.data() + OutPos, OutBuf.size() - OutPos, Error);
        if (Count > 0)
            FLastTraffic = std::chrono::steady_clock::now();
        OutPos += Count;
    }
    // Short-circuiting keeps the order: buffered bytes, then the file range, then close_notify. A
    // step that cannot finish returns false, so the later ones wait for the next flush.
    if (!Error && FlushFile(Error) && FlushCloseNotify(Error)) {
        OutputDrained();
        return;
    }
    if (WouldBlock(Error)) {
        // With 70'000 of 100'000 bytes sent, the front is erased and 30'000 remain at position 0.
        // With only 10'000 sent nothing moves, which avoids shifting the buffer after each small
        // write.
        if (OutPos >= CompactThreshold) {
            OutBuf.erase(0, OutPos);
            OutPos = 0;
        }
        // TLS may need a record from the peer before it can write on; waiting for room to write
        // would then wake at once without progress.
        if (TlsWriteWantsRead)
            ArmRead();
        else
            ArmWrite();
        return;
    }
    // Not from inside Send: its caller must not see the closed event.
    PostFailure(Error.value());
}

// Returns true when no range is left, false with Error set otherwise. Suppose FileLeft is
// 1'000'000 and a call sends 200'000: FileOffset advances by that much, 800'000 remain, and
// would_block makes the next flush resume there.
bool TCustomAsyncSocket::FlushFile(std::error_code& Error) {
    if (Tls && Tls->Phase() == TSocketTls::TPhase::Open)
        return FlushFileTls(Error);
    while (FileLeft > 0) {
        off_t Offset = FileOffset;
        const auto Asked = static_cast<std::size_t>(FileLeft);
        // Passing an offset leaves the file's own position alone; progress is kept in FileOffset.
        ssize_t Count = ::sendfile(Sock.native_handle(), FileFd, &Offset, Asked);
        if (Count < 0 && errno == EINTR)
            continue;
        if (Count < 0) {
            Error = std::error_code(errno, std::system_category());
            // Error codes compare by category as well as value, so this is restated in Asio's own
            // terms for WouldBlock to recognise.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                Error = asio::error::would_block;
            return false;
        }
        if (Count == 0)
            FileLeft = 0; // the file is shorter than the range
        else
            FLastTraffic = std::chrono::steady_clock::now();
        FileOffset += Count;
        FileLeft -= Count;
        if (FileLeft > 0 && static_cast<std::size_t>(Count) < Asked) {
            // The send buffer is full. Calling again at once would only take the little room
            // each acknowledgement frees; waiting until it is writable again takes a large
            // piece per call, as a blocking send would.
            Error = asio::error::would_block;
            return false;
        }
    }
    FileFd = -1;
    return true;
}

void TCustomAsyncSocket::ArmWrite() {
    if (WriteArmed)
        return;
    WriteArmed = true;
    Sock.async_wait(tcp::socket::wait_write, [this, Alive = TAliveToken(Alive),
                                              Gen = Generation](const std::error_code& Error) {
        if (Alive.expired() || Gen != Generation)
            return;
        WriteArmed = false;
        if (Error == asio::error::operation_aborted)
            return;
        if (Error) {
            CloseWithError(Error.value());
            return;
        }
        FlushOutput();
        // The flush may have closed or destroyed the object, hence the second test. A TLS read
        // that had to wait for room to write is then retried.
        if (!Alive.expired() && Gen == Generation && TlsReadWantsWrite) {
            TlsReadWantsWrite = false;
            OnReadReady(Gen);
        }
    });
}

void TCustomAsyncSocket::OutputDrained() {
    OutBuf.clear();
    OutPos = 0;
    // Output queued before TLS must leave in the clear, so the handshake starts only now. No
    // data-sent event is raised for this drain.
    if (Tls && Tls->Phase() == TSocketTls::TPhase::WaitingForPlainOutput) {
        Tls->BeginHandshake();
        ContinueHandshake();
        return;
    }
    // Shutdown asked for this while output was queued; ending the stream earlier would have cut
    // that output off.
    if (ShutdownSendPending) {
        ShutdownSendPending = false;
        std::error_code Ignored;
        Sock.shutdown(tcp::socket::shutdown_send, Ignored);
    }
    PostDataSent();
    if (CloseWhenDrained)
        CloseWithError(0);
}

// Posted, so that the event never runs inside the owner's Send. Several drains before the handler
// runs give one event.
void TCustomAsyncSocket::PostDataSent() {
    if (DataSentPosted)
        return;
    DataSentPosted = true;
    asio::post(Io, [this, Alive = TAliveToken(Alive), Gen = Generation] {
        if (Alive.expired() || Gen != Generation)
            return;
        DataSentPosted = false;
        // If more output was queued since the post, the event is skipped; the drain of that output
        // posts a new one.
        if (FState == ssConnected && AllSent())
            RunEvent([this] { TriggerDataSent(0); });
    });
}

// Several failures may be posted for one session; the first closes it and the changed Generation
// makes the others do nothing.
void TCustomAsyncSocket::PostFailure(int Error) {
    asio::post(Io, [this, Alive = TAliveToken(Alive), Gen = Generation, Error] {
        if (!Alive.expired() && Gen == Generation)
            CloseWithError(Error);
    });
}

// How is 0 for receiving, 1 for sending and anything else for both. Only 1 waits for queued
// output.
void TCustomAsyncSocket::Shutdown(int How) {
    if (FState != ssConnected)
        return;
    std::error_code Ignored;
    if (How == 0) {
        Sock.shutdown(tcp::socket::shutdown_receive, Ignored);
    } else if (How == 1) {
        if (Tls) {
            ShutdownSendPending = true; // close_notify leaves first, after the queued output
            if (!WriteArmed)
                FlushOutput();
        } else if (AllSent())
            Sock.shutdown(tcp::socket::shutdown_send, Ignored);
        else
            ShutdownSendPending = true;
    } else {
        Sock.shutdown(tcp::socket::shutdown_both, Ignored);
    }
}

void TCustomAsyncSocket::Close() {
    CloseWithError(0);
}

// The single way out of a session, harmless when already closed. Output still queued is dropped.
// The fields are reset before the events are raised, so a handler may open the socket again at
// once.
void TCustomAsyncSocket::CloseWithError(int Error) {
    if (FState == ssClosed)
        return;
    // Makes the pending handlers stale before anything is torn down; aborted waits run theirs
    // later, perhaps when a new session is already using the same object.
    ++Generation;
    if (Tls) {
        Tls->SendCloseNotify(); // best effort: a close never waits
        Tls.reset();
    }
    TlsReadWantsWrite = TlsWriteWantsRead = TlsFileStaged = false;
    // Linger takes effect at the close itself, so it is set before ReleaseHandles. With slLingerOn
    // and a timeout of 0, the kernel discards unsent data and resets the connection.
    if (Sock.is_open() && LingerOnOff != slLingerNoSet) {
        std::error_code Ignored;
        Sock.set_option(asio::socket_base::linger(LingerOnOff == slLingerOn, LingerTimeout),
                        Ignored);
    }
    ReleaseHandles();
    OutBuf.clear();
    OutPos = 0;
    FileFd = -1;
    FileLeft = 0;
    ReadArmed = WriteArmed = ReceivePaused = PeerEof = false;
    ShutdownSendPending = CloseWhenDrained = DataSentPosted = false;
    ReadError = 0;
    AcceptPauseError = 0;
    AcceptStarved = false;
    if (AcceptPause)
        AcceptPause->cancel();
    ChangeState(ssClosed);
    RunEvent([&] { TriggerSessionClosed(Error); });
}

void TCustomAsyncSocket::ReleaseHandles() {
    std::error_code Ignored;
    Sock.close(Ignored);
    Acceptor.close(Ignored);
}

// Gives -1 when no socket is open; the endpoint queries then fail with EBADF and the address and
// port getters return empty strings.
int TCustomAsyncSocket::NativeHandle() const {
    if (FState == ssListening)
        return const_cast<tcp::acceptor&>(Acceptor).native_handle();
    return Sock.is_open() ? const_cast<tcp::socket&>(Sock).native_handle() : -1;
}

namespace {

// The address and port of one end of the socket Handle (getpeername or getsockname), with an
// IPv4-mapped address in its IPv4 form; an errno value on failure.
template <class Query> int EndpointOf(int Handle, Query&& Ask, asio::ip::tcp::endpoint& Endpoint) {
    // The kernel writes straight into the endpoint's storage, offered at full capacity so that
    // either address family fits; resize then records the length it really used.
    Endpoint = {};
    socklen_t Length = static_cast<socklen_t>(Endpoint.capacity());
    if (Ask(Handle, Endpoint.data(), &Length) != 0)
        return errno;
    Endpoint.resize(Length);
    Endpoint.address(Unmapped(Endpoint.address()));
    return 0;
}

} // namespace

int TCustomAsyncSocket::GetPeerEndpoint(asio::ip::tcp::endpoint& Endpoint) const {
    return EndpointOf(NativeHandle(), ::getpeername, Endpoint);
}

int TCustomAsyncSocket::GetLocalEndpoint(asio::ip::tcp::endpoint& Endpoint) const {
    return EndpointOf(NativeHandle(), ::getsockname, Endpoint);
}

std::string TCustomAsyncSocket::GetPeerAddr() {
    tcp::endpoint Peer;
    return GetPeerEndpoint(Peer) == 0 ? AddressText(Peer.address()) : std::string();
}

std::string TCustomAsyncSocket::GetPeerPort() const {
    tcp::endpoint Peer;
    return GetPeerEndpoint(Peer) == 0 ? std::to_string(Peer.port()) : std::string();
}

std::string TCustomAsyncSocket::GetXAddr() const {
    tcp::endpoint Local;
    return GetLocalEndpoint(Local) == 0 ? AddressText(Local.address()) : std::string();
}

std::string TCustomAsyncSocket::GetXPort() const {
    tcp::endpoint Local;
    return GetLocalEndpoint(Local) == 0 ? std::to_string(Local.port()) : std::string();
}
