#pragma once

#include "platform/net/async_socket.h"

#include <arpa/inet.h>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// Single-threaded helpers: the test thread runs the io_context itself between its steps.
namespace nettest {

using namespace std::chrono_literals;

// Runs the context until Done holds; false when 5 s pass first.
inline bool RunUntil(asio::io_context& Io, const std::function<bool()>& Done) {
    auto Deadline = std::chrono::steady_clock::now() + 5s;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        Io.restart();
        Io.run_one_for(10ms);
    }
    return true;
}

// Runs whatever is ready now, including work posted by it.
inline void RunPending(asio::io_context& Io) {
    Io.restart();
    Io.poll();
}

// A blocking loopback client socket with a receive timeout.
class RawClient {
public:
    explicit RawClient(std::uint16_t Port) {
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval Timeout{5, 0};
        ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof(Timeout));
        sockaddr_in Peer{};
        Peer.sin_family = AF_INET;
        Peer.sin_port = htons(Port);
        Peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Connected = ::connect(Fd, reinterpret_cast<sockaddr*>(&Peer), sizeof(Peer)) == 0;
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void Send(const std::string& Bytes) const {
        ::send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
    }
    // Reads until the peer closes (or the timeout passes); returns what arrived.
    std::string ReadToEnd() const {
        std::string Result;
        char Buffer[65536];
        for (;;) {
            ssize_t Count = ::recv(Fd, Buffer, sizeof(Buffer), 0);
            if (Count <= 0)
                return Result;
            Result.append(Buffer, static_cast<std::size_t>(Count));
        }
    }
    void ShutdownWrite() const { ::shutdown(Fd, SHUT_WR); }
    void Close() {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }
    std::uint16_t LocalPort() const {
        sockaddr_in Local{};
        socklen_t Length = sizeof(Local);
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Local), &Length);
        return ntohs(Local.sin_port);
    }

    bool Connected = false;

private:
    int Fd = -1;
};

// A listening TAsyncSocket on 127.0.0.1, port chosen by the system.
inline void ListenOnLoopback(TAsyncSocket& Listener) {
    Listener.Addr = "127.0.0.1";
    Listener.Port = "0";
    Listener.Listen();
}

// A loopback port that nothing uses: bound once, never connected, so no TIME_WAIT holds it.
inline std::uint16_t UnusedLoopbackPort() {
    int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Local{};
    Local.sin_family = AF_INET;
    Local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof(Local);
    ::bind(Fd, reinterpret_cast<sockaddr*>(&Local), sizeof(Local));
    ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Local), &Length);
    ::close(Fd);
    return ntohs(Local.sin_port);
}

inline std::uint16_t PortOf(const TAsyncSocket& Socket) {
    return static_cast<std::uint16_t>(std::stoi(Socket.GetXPort()));
}

} // namespace nettest
