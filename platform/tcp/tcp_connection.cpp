#include "platform/tcp/tcp_connection.h"

#include "platform/tcp/tcp_errors.h"

#include <algorithm>
#include <asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <sys/sendfile.h>
#include <sys/socket.h>

namespace dualserv::tcp {

namespace {

[[noreturn]] void RaiseFor(const std::error_code& error) {
    if (error == asio::error::eof) {
        throw EConnClosedGracefully();
    }
    if (error == asio::error::bad_descriptor) {
        throw EClosedSocket();
    }
    throw ESocketError(error.value());
}

} // namespace

TTCPConnection::TTCPConnection(asio::ip::tcp::socket socket)
    : socket_(std::move(socket)), readBuffer_(kReadBufferSize) {
    std::error_code ignored;
    const auto peer = socket_.remote_endpoint(ignored);
    if (!ignored) {
        peerAddress_ = peer.address().to_string();
        peerPort_ = peer.port();
    }
    // Head and body go out as separate sends; without this Nagle holds back the second.
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
}

TTCPConnection::~TTCPConnection() {
    Disconnect();
}

int TTCPConnection::NativeHandle() {
    CheckOpen();
    return socket_.native_handle();
}

void TTCPConnection::CheckOpen() const {
    std::lock_guard lock(closeMutex_);
    if (!open_) {
        throw EClosedSocket();
    }
}

bool TTCPConnection::TryFillBuffer() {
    CheckOpen();
    if (readBegin_ == readEnd_) {
        readBegin_ = readEnd_ = 0;
    } else if (readEnd_ == readBuffer_.size()) {
        std::memmove(readBuffer_.data(), readBuffer_.data() + readBegin_, Buffered());
        readEnd_ -= readBegin_;
        readBegin_ = 0;
    }
    std::error_code error;
    const std::size_t received = socket_.read_some(
        asio::buffer(readBuffer_.data() + readEnd_, readBuffer_.size() - readEnd_), error);
    if (error == asio::error::eof) {
        return false;
    }
    if (error) {
        RaiseFor(error);
    }
    readEnd_ += received;
    return true;
}

void TTCPConnection::FillBuffer() {
    if (!TryFillBuffer()) {
        throw EConnClosedGracefully();
    }
}

std::string TTCPConnection::ReadLn(std::size_t maxLength) {
    std::size_t scanned = 0;
    for (;;) {
        const char* begin = readBuffer_.data() + readBegin_;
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
        sink.write(readBuffer_.data() + readBegin_, static_cast<std::streamsize>(take));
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
        sink.write(readBuffer_.data() + readBegin_, static_cast<std::streamsize>(Buffered()));
        readBegin_ = readEnd_ = 0;
    } while (TryFillBuffer());
    Disconnect(); // the peer has gone; nothing can be answered any more
}

void TTCPConnection::SendAll(std::string_view data) {
    CheckOpen();
    std::error_code error;
    asio::write(socket_, asio::buffer(data.data(), data.size()), error);
    if (error) {
        RaiseFor(error);
    }
}

void TTCPConnection::Write(std::string_view text) {
    if (buffering_) {
        writeBuffer_.append(text);
        return;
    }
    SendAll(text);
}

void TTCPConnection::WriteLn(std::string_view text) {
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

std::uint64_t TTCPConnection::WriteFile(int fileDescriptor) {
    if (buffering_) {
        CloseWriteBuffer();
        OpenWriteBuffer();
    }
    const int socketHandle = NativeHandle();
    std::uint64_t written = 0;
    for (;;) {
        const ssize_t sent = ::sendfile(socketHandle, fileDescriptor, nullptr, 1 << 30);
        if (sent == 0) {
            return written;
        }
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ESocketError(errno);
        }
        written += static_cast<std::uint64_t>(sent);
    }
}

void TTCPConnection::OpenWriteBuffer() {
    buffering_ = true;
    writeBuffer_.clear();
}

void TTCPConnection::CloseWriteBuffer() {
    buffering_ = false;
    std::string pending;
    pending.swap(writeBuffer_);
    if (!pending.empty()) {
        SendAll(pending);
    }
}

void TTCPConnection::Disconnect() {
    std::lock_guard lock(closeMutex_);
    if (!open_) {
        return;
    }
    open_ = false;
    std::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

bool TTCPConnection::Connected() const {
    std::lock_guard lock(closeMutex_);
    return open_;
}

void TTCPConnection::Interrupt() {
    std::lock_guard lock(closeMutex_);
    if (open_) {
        // shutdown(2), not close: the descriptor stays valid for the thread blocked on it.
        ::shutdown(socket_.native_handle(), SHUT_RDWR);
    }
}

} // namespace dualserv::tcp
