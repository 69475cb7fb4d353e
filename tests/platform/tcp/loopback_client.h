#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

// A raw blocking TCP client for loopback tests. Every read and write gives up after a few
// seconds, so a server that hangs fails the test instead of stalling it.
class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t port, const char* fromAddress = nullptr,
                            int timeoutSeconds = 5) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout{timeoutSeconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (fromAddress != nullptr) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, fromAddress, &local.sin_addr);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                throw std::runtime_error("bind failed");
            }
        }
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            throw std::runtime_error("connect failed");
        }
    }
    ~LoopbackClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    // False once the server has closed or reset the connection.
    bool Send(std::string_view data) {
        while (!data.empty()) {
            const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Everything until the server closes (or the time-out passes).
    std::string ReceiveAll() {
        std::string received;
        char buffer[16384];
        for (;;) {
            const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
            if (count <= 0) {
                return received;
            }
            received.append(buffer, static_cast<std::size_t>(count));
        }
    }

    // Exactly count bytes, or fewer when the connection ends first.
    std::string Receive(std::size_t count) {
        std::string received;
        char buffer[16384];
        while (received.size() < count) {
            const ssize_t got =
                ::recv(fd_, buffer, std::min(sizeof buffer, count - received.size()), 0);
            if (got <= 0) {
                break;
            }
            received.append(buffer, static_cast<std::size_t>(got));
        }
        return received;
    }

    // Up to and including the empty line that ends a response head.
    std::string ReceiveHead() {
        std::string received;
        char byte;
        while (!received.ends_with("\r\n\r\n") && ::recv(fd_, &byte, 1, 0) == 1) {
            received.push_back(byte);
        }
        return received;
    }

    // True when the server closed the connection (end of stream or reset) within the time-out.
    bool ClosedByServer() {
        char byte;
        const ssize_t count = ::recv(fd_, &byte, 1, 0);
        return count == 0 || (count < 0 && errno == ECONNRESET);
    }

    void CloseSending() { ::shutdown(fd_, SHUT_WR); }
    // The connected socket, for a client that speaks another layer over it.
    int NativeHandle() const { return fd_; }

    // Closes with a reset (RST) instead of an orderly close.
    void Reset() {
        linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};
