#pragma once

// A raw FTP control-connection client for engine tests: blocking sockets on loopback, every
// wait bounded by a timeout. Header-only so that every test folder can include it as
// "support/ftp_test_client.h".

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace ftptest {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds DefaultTimeout = 5s;

class TestClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A loopback address with a port, IPv4 ("127.0.0.1") or IPv6 ("::1").
struct LoopbackEndpoint {
    sockaddr_storage Storage{};
    socklen_t Length = 0;

    LoopbackEndpoint(const char* Address, std::uint16_t Port) {
        if (std::string_view(Address).find(':') != std::string_view::npos) {
            auto& V6 = reinterpret_cast<sockaddr_in6&>(Storage);
            V6.sin6_family = AF_INET6;
            V6.sin6_port = htons(Port);
            ::inet_pton(AF_INET6, Address, &V6.sin6_addr);
            Length = sizeof(V6);
        } else {
            auto& V4 = reinterpret_cast<sockaddr_in&>(Storage);
            V4.sin_family = AF_INET;
            V4.sin_port = htons(Port);
            ::inet_pton(AF_INET, Address, &V4.sin_addr);
            Length = sizeof(V4);
        }
    }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&Storage); }
    int Family() const { return Storage.ss_family; }
};

// A blocking connection to Address:Port, from FromAddress (same family) when given.
inline int ConnectTo(const char* Address, std::uint16_t Port, const char* FromAddress = nullptr) {
    const LoopbackEndpoint Peer(Address, Port);
    int Fd = ::socket(Peer.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0)
        throw TestClientError("socket failed");
    if (FromAddress != nullptr) {
        const LoopbackEndpoint Local(FromAddress, 0);
        if (::bind(Fd, Local.Get(), Local.Length) != 0) {
            ::close(Fd);
            throw TestClientError("bind failed");
        }
    }
    if (::connect(Fd, Peer.Get(), Peer.Length) != 0) {
        const int Error = errno;
        ::close(Fd);
        throw TestClientError("connect failed: " + std::to_string(Error));
    }
    return Fd;
}

class FtpTestClient {
public:
    FtpTestClient() = default;
    // Connects to Port of Address, from FromAddress (any 127.x address, or ::1) when given.
    FtpTestClient(std::uint16_t Port, const char* Address = "127.0.0.1",
                  const char* FromAddress = nullptr) {
        Connect(Port, Address, FromAddress);
    }
    ~FtpTestClient() { Close(); }
    FtpTestClient(const FtpTestClient&) = delete;
    FtpTestClient& operator=(const FtpTestClient&) = delete;

    void Connect(std::uint16_t Port, const char* Address = "127.0.0.1",
                 const char* FromAddress = nullptr) {
        Close();
        Fd = ConnectTo(Address, Port, FromAddress);
    }

    // Sends the bytes as they are.
    void SendRaw(std::string_view Bytes) {
        while (!Bytes.empty()) {
            ssize_t Count = ::send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
            if (Count <= 0)
                throw TestClientError("send failed: " + std::to_string(errno));
            Bytes.remove_prefix(static_cast<std::size_t>(Count));
        }
    }

    void SendLine(std::string_view Line) { SendRaw(std::string(Line) + "\r\n"); }

    // One line without its CR LF; throws on timeout or when the server closed first.
    std::string ReadLine(std::chrono::milliseconds Timeout = DefaultTimeout) {
        auto Deadline = std::chrono::steady_clock::now() + Timeout;
        for (;;) {
            if (auto End = Pending.find("\r\n"); End != std::string::npos) {
                std::string Line = Pending.substr(0, End);
                Pending.erase(0, End + 2);
                return Line;
            }
            if (!Fill(Deadline))
                throw TestClientError("connection closed; pending: '" + Pending + "'");
        }
    }

    // A whole reply; the lines of a multi-line reply ("123-" ... "123 ") joined by CR LF.
    std::string ReadReply(std::chrono::milliseconds Timeout = DefaultTimeout) {
        std::string Reply = ReadLine(Timeout);
        if (Reply.size() < 4 || Reply[3] != '-')
            return Reply;
        std::string Last = Reply.substr(0, 3) + " ";
        for (;;) {
            std::string Line = ReadLine(Timeout);
            Reply += "\r\n" + Line;
            if (Line.compare(0, 4, Last) == 0)
                return Reply;
        }
    }

    std::string Command(std::string_view Line) {
        SendLine(Line);
        return ReadReply();
    }

    // True when the server closes the connection within the timeout with nothing more to read.
    bool WaitClosed(std::chrono::milliseconds Timeout = DefaultTimeout) {
        auto Deadline = std::chrono::steady_clock::now() + Timeout;
        while (Pending.empty()) {
            if (!Fill(Deadline))
                return Pending.empty();
        }
        return false;
    }

    // True when nothing arrives within the wait.
    bool NothingArrives(std::chrono::milliseconds Wait) {
        if (!Pending.empty())
            return false;
        pollfd Poll{Fd, POLLIN, 0};
        return ::poll(&Poll, 1, static_cast<int>(Wait.count())) == 0;
    }

    void ShutdownWrite() { ::shutdown(Fd, SHUT_WR); }

    void Close() {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
        Pending.clear();
    }

    std::uint16_t LocalPort() const {
        sockaddr_in Local{};
        socklen_t Length = sizeof(Local);
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Local), &Length);
        return ntohs(Local.sin_port);
    }

private:
    // Reads what arrives before the deadline into Pending; false once the peer has closed.
    bool Fill(std::chrono::steady_clock::time_point Deadline) {
        auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
            Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0)
            throw TestClientError("timeout; pending: '" + Pending + "'");
        pollfd Poll{Fd, POLLIN, 0};
        int Ready = ::poll(&Poll, 1, static_cast<int>(Left.count()));
        if (Ready == 0)
            throw TestClientError("timeout; pending: '" + Pending + "'");
        char Buffer[4096];
        ssize_t Count = ::recv(Fd, Buffer, sizeof(Buffer), 0);
        if (Count <= 0)
            return false;
        Pending.append(Buffer, static_cast<std::size_t>(Count));
        return true;
    }

    int Fd = -1;
    std::string Pending;
};

} // namespace ftptest
