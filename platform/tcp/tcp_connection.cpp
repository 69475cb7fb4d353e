#include "platform/tcp/tcp_connection.h"

#include "platform/tcp/tcp_errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dualserv::tcp {

namespace {

// The byte count of a read or write call, made again when a signal interrupts it. When the
// descriptor is not ready for it, waitReady runs before the next try; any other failure raises
// ESocketError with its error number.
template <typename Call, typename Wait> std::size_t Retried(Call call, Wait waitReady) {
    for (;;) {
        const ssize_t count = call();
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitReady();
        } else if (errno != EINTR) {
            throw ESocketError(errno);
        }
    }
}

// A wait in the unit poll(2) takes: milliseconds, at most INT_MAX.
int PollTimeout(std::chrono::milliseconds wait) {
    return static_cast<int>(std::min<std::int64_t>(wait.count(), std::numeric_limits<int>::max()));
}

} // namespace

bool TTCPConnection::WaitFor(short events, int timeoutMilliseconds) {
    if (beforeFirstWait_) {
        const std::function<void()> hook = std::move(beforeFirstWait_);
        beforeFirstWait_ = nullptr;
        hook();
    }
    // Interrupt's shutdown(2) ends the wait: the socket then reports its end or an error.
    pollfd socket{NativeHandle(), events, 0};
    for (;;) {
        const int ready = ::poll(&socket, 1, timeoutMilliseconds);
        if (ready >= 0) {
            return ready > 0;
        }
        if (errno != EINTR) {
            throw ESocketError(errno);
        }
    }
}

bool TTCPConnection::WaitReadable() {
    if (readDeadline_ == kNoDeadline) {
        return WaitFor(POLLIN);
    }
    // One clock read per wait: reads that find bytes waiting cost nothing more.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(readDeadline_ - TClock::now());
    if (left.count() <= 0) {
        return false;
    }
    return WaitFor(POLLIN, PollTimeout(left));
}

void TTCPConnection::AwaitReadable() {
    if (!WaitReadable()) {
        throw EReadTimedOut();
    }
}

void TTCPConnection::AwaitWritable(short events) {
    // SECURITY: a client that stops reading must not hold its connection and thread for ever.
    if (!WaitFor(events, sendWaitMilliseconds_)) {
        Reset();
        throw ESendTimedOut();
    }
}

void TTCPConnection::SetSendTimeout(std::chrono::milliseconds timeout) {
    sendWaitMilliseconds_ = timeout.count() > 0 ? PollTimeout(timeout) : -1;
}

bool TTCPConnection::AwaitInput() {
    return Buffered() > 0 || (tls_ && tls_->HasPending()) || WaitReadable();
}

TTCPConnection::TTCPConnection(TAcceptedSocket socket, char* readBuffer)
    : socket_(std::move(socket.Handle)), tls_(std::move(socket.Tls)),
      peerAddress_(std::move(socket.PeerAddress)), peerPort_(socket.PeerPort),
      readBuffer_(readBuffer) {}

TTCPConnection::~TTCPConnection() {
    Disconnect();
}

int TTCPConnection::NativeHandle() {
    CheckOpen();
    return socket_.Get();
}

void TTCPConnection::CheckOpen() const {
    std::lock_guard lock(closeMutex_);
    if (!open_) {
        throw EClosedSocket();
    }
}

bool TTCPConnection::TryFillBuffer() {
    const int handle = NativeHandle();
    if (readBegin_ == readEnd_) {
        readBegin_ = readEnd_ = 0;
    } else if (readEnd_ == kReadBufferSize) {
        std::memmove(readBuffer_, readBuffer_ + readBegin_, Buffered());
        readEnd_ -= readBegin_;
        readBegin_ = 0;
    }
    char* const into = readBuffer_ + readEnd_;
    const std::size_t room = kReadBufferSize - readEnd_;
    const std::size_t received =
        tls_ ? ReceiveTls(into, room)
             : Retried([&] { return ::recv(handle, into, room, 0); }, [&] { AwaitReadable(); });
    readEnd_ += received;
    return received > 0;
}

void TTCPConnection::FillBuffer() {
    if (!TryFillBuffer()) {
        throw EConnClosedGracefully();
    }
}

std::string TTCPConnection::ReadLn(std::size_t maxLength) {
    std::size_t scanned = 0;
    for (;;) {
        const char* begin = readBuffer_ + readBegin_;
        const char* found =
            static_cast<const char*>(std::memchr(begin + scanned, '\n', Buffered() - scanned));
        if (found != nullptr) {
            std::size_t length = static_cast<std::size_t>(found - begin);
            if (length > maxLength) {
                throw EMaxLineLengthExceeded();
            }
            readBegin_ += length + 1;
            if (length > 0 && begin[length - 1] == '\r') {
                --length;
            }
            return std::string(begin, length);
        }
        scanned = Buffered();
        if (scanned > maxLength) {
            throw EMaxLineLengthExceeded();
        }
        FillBuffer();
    }
}

void TTCPConnection::Capture(std::vector<std::string>& lines, std::uint64_t maxBytes) {
    std::uint64_t total = 0;
    for (;;) {
        std::string line = ReadLn();
        if (line.empty()) {
            return;
        }
        total += line.size();
        if (total > maxBytes) {
            throw EReadLimitExceeded();
        }
        if (line.starts_with("..")) {
            line.erase(0, 1);
        }
        lines.push_back(std::move(line));
    }
}

void TTCPConnection::ReadStream(std::ostream& sink, std::uint64_t count) {
    while (count > 0) {
        if (Buffered() == 0) {
            FillBuffer();
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, Buffered()));
        sink.write(readBuffer_ + readBegin_, static_cast<std::streamsize>(take));
        readBegin_ += take;
        count -= take;
    }
}

void TTCPConnection::ReadToEnd(std::ostream& sink, std::uint64_t maxBytes) {
    std::uint64_t total = 0;
    do {
        total += Buffered();
        if (total > maxBytes) {
            throw EReadLimitExceeded();
        }
        sink.write(readBuffer_ + readBegin_, static_cast<std::streamsize>(Buffered()));
        readBegin_ = readEnd_ = 0;
    } while (TryFillBuffer());
    Disconnect(); // the peer has gone; nothing can be answered any more
}

std::string_view TTCPConnection::Peek() {
    if (Buffered() == 0) {
        FillBuffer();
    }
    return {readBuffer_ + readBegin_, Buffered()};
}

void TTCPConnection::Consume(std::size_t count) {
    readBegin_ += std::min(count, Buffered());
}

void TTCPConnection::SendAll(std::string_view data, int flags) {
    const int handle = NativeHandle();
    if (tls_) {
        SendTls(data);
        return;
    }
    while (!data.empty()) {
        data.remove_prefix(
            Retried([&] { return ::send(handle, data.data(), data.size(), flags | MSG_NOSIGNAL); },
                    [&] { AwaitWritable(); }));
    }
}

void TTCPConnection::Write(std::string_view text) {
    bytesWritten_ += text.size();
    if (buffering_) {
        writeBuffer_.append(text);
        return;
    }
    SendAll(text);
}

void TTCPConnection::WriteLn(std::string_view text) {
    bytesWritten_ += text.size() + 2;
    if (buffering_) {
        writeBuffer_.append(text);
        writeBuffer_.append("\r\n");
        return;
    }
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text);
    line.append("\r\n");
    SendAll(line);
}

std::uint64_t TTCPConnection::WriteStream(std::istream& source) {
    std::vector<char> piece(kReadBufferSize);
    std::uint64_t written = 0;
    while (source.read(piece.data(), static_cast<std::streamsize>(piece.size())) ||
           source.gcount() > 0) {
        const auto count = static_cast<std::size_t>(source.gcount());
        Write(std::string_view(piece.data(), count));
        written += count;
    }
    return written;
}

std::uint64_t TTCPConnection::WriteFile(int fileDescriptor, std::uint64_t offset,
                                        std::uint64_t length) {
    std::string pending = TakeWriteBuffer();
    if (pending.size() + length <= kCoalescedFileLimit) {
        const std::size_t head = pending.size();
        pending.resize(head + length);
        const std::size_t filled = ReadFilePiece(fileDescriptor, pending.data() + head,
                                                 static_cast<std::size_t>(length), offset);
        pending.resize(head + filled);
        SendAll(pending);
        bytesWritten_ += filled;
        return filled;
    }
    if (tls_) {
        const std::uint64_t written =
            WriteFileTls(std::move(pending), fileDescriptor, offset, length);
        bytesWritten_ += written;
        return written;
    }
    // MSG_MORE holds the bytes back so that they leave in the segments of the file's start.
    SendAll(pending, MSG_MORE);
    const int socketHandle = NativeHandle();
    auto position = static_cast<off_t>(offset);
    std::uint64_t written = 0;
    bool pushed = false;
    while (written < length) {
        const std::size_t sent = Retried(
            [&] {
                return ::sendfile(socketHandle, fileDescriptor, &position,
                                  std::min<std::uint64_t>(length - written, 1 << 30));
            },
            [&] {
                if (!pushed) {
                    PushHeldBytes(); // once: a long file's later pieces go out in full segments
                    pushed = true;
                }
                AwaitWritable();
            });
        if (sent == 0) {
            break;
        }
        written += sent;
    }
    bytesWritten_ += written;
    return written;
}

std::size_t TTCPConnection::ReadFilePiece(int file, char* into, std::size_t length,
                                          std::uint64_t offset) {
    std::size_t filled = 0;
    while (filled < length) {
        const std::size_t count = Retried(
            [&] {
                return ::pread(file, into + filled, length - filled,
                               static_cast<off_t>(offset + filled));
            },
            [] { throw ESocketError(EAGAIN); }); // a file is never waited for
        if (count == 0) {
            break;
        }
        filled += count;
    }
    return filled;
}

std::string TTCPConnection::TakeWriteBuffer() {
    std::string pending;
    pending.swap(writeBuffer_);
    return pending;
}

void TTCPConnection::OpenWriteBuffer() {
    buffering_ = true;
    writeBuffer_.clear();
    writeBuffer_.reserve(kWriteBufferStart);
}

void TTCPConnection::CloseWriteBuffer() {
    buffering_ = false;
    const std::string pending = TakeWriteBuffer();
    if (!pending.empty()) {
        SendAll(pending);
    }
}

void TTCPConnection::Disconnect() {
    if (tls_ && Connected()) {
        SendCloseNotify(); // may wait, so before the lock that Interrupt takes
    }
    std::lock_guard lock(closeMutex_);
    if (!open_) {
        return;
    }
    open_ = false;
    // Sends what is still held back (see TTCPServer::CorkConnections) together with the FIN,
    // before close(2) would answer unread input with a reset that discards it.
    ::shutdown(socket_.Get(), SHUT_RDWR);
    socket_.Reset();
}

void TTCPConnection::Reset() {
    std::lock_guard lock(closeMutex_);
    if (!open_) {
        return;
    }
    open_ = false;
    const linger hard{1, 0};
    ::setsockopt(socket_.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket_.Reset();
}

void TTCPConnection::PushHeldBytes() {
    // A sendfile(2) call that stops short holds its last piece back as if more were to follow
    // at once. Below one segment (64 KiB on loopback) the whole piece waits, and with the small
    // unsent queue (TCP_NOTSENT_LOWAT) the socket then stays unwritable until a 200 ms timer
    // sends it. Setting NODELAY again sends what is held now.
    const int noDelay = 1;
    if (::setsockopt(NativeHandle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) != 0) {
        throw ESocketError(errno);
    }
}

void TTCPConnection::Cork() {
    const int cork = 1;
    if (::setsockopt(NativeHandle(), IPPROTO_TCP, TCP_CORK, &cork, sizeof cork) != 0) {
        throw ESocketError(errno);
    }
}

void TTCPConnection::Flush() {
    const int handle = NativeHandle();
    // Taking the cork out sends what it held; putting it back keeps later answers coalesced.
    for (const int cork : {0, 1}) {
        if (::setsockopt(handle, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork) != 0) {
            throw ESocketError(errno);
        }
    }
}

bool TTCPConnection::Connected() const {
    std::lock_guard lock(closeMutex_);
    return open_;
}

void TTCPConnection::Interrupt() {
    std::lock_guard lock(closeMutex_);
    if (open_) {
        // shutdown(2), not close: the descriptor stays valid for the thread blocked on it.
        ::shutdown(socket_.Get(), SHUT_RDWR);
    }
}

} // namespace dualserv::tcp
