#pragma once

// Engine tests of data connections: a server with drive C: in a temporary folder (home C:\TEMP\),
// and a raw data-connection client for the passive and the active side.

#include "ftp/control/engine_fixture.h"
#include "platform/fs/file_system.h"

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace ftptest {

// One data connection of a test: blocking, loopback, every wait bounded.
class DataConnection {
public:
    // Connects to Port of ToAddress, from FromAddress (any 127.x address, or ::1).
    DataConnection(std::uint16_t Port, const char* FromAddress = "127.0.0.1",
                   const char* ToAddress = "127.0.0.1")
        : Fd(ConnectTo(ToAddress, Port, FromAddress)) {}
    explicit DataConnection(int Connected) : Fd(Connected) {}
    ~DataConnection() { Close(); }
    DataConnection(const DataConnection&) = delete;
    DataConnection& operator=(const DataConnection&) = delete;

    // Everything until the server closes (or the timeout).
    std::string ReadAll(std::chrono::milliseconds Timeout = DefaultTimeout) {
        std::string Bytes;
        auto Deadline = std::chrono::steady_clock::now() + Timeout;
        for (;;) {
            auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                Deadline - std::chrono::steady_clock::now());
            pollfd Poll{Fd, POLLIN, 0};
            if (Left.count() <= 0 || ::poll(&Poll, 1, static_cast<int>(Left.count())) <= 0)
                throw TestClientError("data timeout after " + std::to_string(Bytes.size()));
            char Buffer[65536];
            ssize_t Count = ::recv(Fd, Buffer, sizeof(Buffer), 0);
            if (Count <= 0)
                return Bytes;
            Bytes.append(Buffer, static_cast<std::size_t>(Count));
        }
    }
    // What arrives in one read, at most Size bytes; empty once the server has closed.
    std::string ReadSome(std::size_t Size) {
        pollfd Poll{Fd, POLLIN, 0};
        if (::poll(&Poll, 1, static_cast<int>(DefaultTimeout.count())) <= 0)
            throw TestClientError("data timeout");
        std::string Bytes(Size, '\0');
        ssize_t Count = ::recv(Fd, Bytes.data(), Size, 0);
        Bytes.resize(Count > 0 ? static_cast<std::size_t>(Count) : 0);
        return Bytes;
    }
    void SendAll(std::string_view Bytes) {
        while (!Bytes.empty()) {
            ssize_t Count = ::send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
            if (Count <= 0)
                throw TestClientError("data send failed");
            Bytes.remove_prefix(static_cast<std::size_t>(Count));
        }
    }
    // Closes with a reset instead of an orderly close.
    void Reset() {
        linger Hard{1, 0};
        ::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Hard, sizeof(Hard));
        Close();
    }
    void Close() {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }

private:
    int Fd = -1;
};

// A listening socket for PORT or EPRT (active mode) on 127.0.0.1 or ::1.
class ActiveListener {
public:
    explicit ActiveListener(const char* Address = "127.0.0.1") : Address(Address) {
        LoopbackEndpoint Local(Address, 0);
        Fd = ::socket(Local.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::bind(Fd, Local.Get(), Local.Length);
        ::listen(Fd, 4);
        socklen_t Length = sizeof(Local.Storage);
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Local.Storage), &Length);
        Port = ntohs(Local.Family() == AF_INET6
                         ? reinterpret_cast<sockaddr_in6&>(Local.Storage).sin6_port
                         : reinterpret_cast<sockaddr_in&>(Local.Storage).sin_port);
    }
    ~ActiveListener() { ::close(Fd); }
    std::string PortCommand() const {
        return "PORT 127,0,0,1," + std::to_string(Port / 256) + "," + std::to_string(Port % 256);
    }
    // EPRT naming this listener, or another address with the same port.
    std::string EprtCommand(const std::string& Named = {}) const {
        const std::string Target = Named.empty() ? Address : Named;
        const char* Network = Target.find(':') == std::string::npos ? "1" : "2";
        return "EPRT |" + std::string(Network) + "|" + Target + "|" + std::to_string(Port) + "|";
    }
    std::unique_ptr<DataConnection> Accept() {
        pollfd Poll{Fd, POLLIN, 0};
        if (::poll(&Poll, 1, static_cast<int>(DefaultTimeout.count())) <= 0)
            throw TestClientError("no active connection");
        return std::make_unique<DataConnection>(::accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC));
    }
    std::uint16_t Port = 0;

private:
    std::string Address;
    int Fd = -1;
};

inline bool IsFree(int Port) {
    int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Local{};
    Local.sin_family = AF_INET;
    Local.sin_port = htons(static_cast<std::uint16_t>(Port));
    bool Free = ::bind(Fd, reinterpret_cast<sockaddr*>(&Local), sizeof(Local)) == 0;
    ::close(Fd);
    return Free;
}

// A listener on a port the system hands out whose neighbour is free too: the start of a
// two-port passive range. Parallel tests take ports all the time, so a neighbour is checked,
// never assumed.
inline std::unique_ptr<ActiveListener> ListenerBeforeAFreePort() {
    for (;;) {
        auto Listener = std::make_unique<ActiveListener>();
        if (Listener->Port < 65000 && IsFree(Listener->Port + 1))
            return Listener;
    }
}

inline std::uint16_t PasvPort(const std::string& Reply) {
    auto Open = Reply.find('(');
    std::istringstream Numbers(Reply.substr(Open + 1));
    int Part[6] = {};
    char Comma = 0;
    for (int I = 0; I < 6; ++I)
        Numbers >> Part[I] >> Comma;
    return static_cast<std::uint16_t>(Part[4] * 256 + Part[5]);
}

inline std::string RandomBytes(std::size_t Size, unsigned Seed = 7) {
    std::mt19937 Generator(Seed);
    std::string Bytes(Size, '\0');
    for (char& Byte : Bytes)
        Byte = static_cast<char>(Generator());
    return Bytes;
}

class TransferTest : public EngineTest {
protected:
    void SetUp() override {
        char Template[] = "/tmp/dualserv-data-XXXXXX";
        Root = ::mkdtemp(Template);
        std::filesystem::create_directories(Root / "TEMP");
        Server->SetFiles(
            std::make_shared<dualserv::fs::FileSystem>(dualserv::fs::DriveMap{{'C', Root}}));
        AcceptSecret();
    }
    void TearDown() override {
        EngineTest::TearDown();
        std::filesystem::remove_all(Root);
    }

    std::filesystem::path Home(const std::string& Name) const { return Root / "TEMP" / Name; }
    void WriteFile(const std::string& Name, const std::string& Bytes) const {
        std::ofstream(Home(Name), std::ios::binary) << Bytes;
    }
    std::string ReadFile(const std::string& Name) const {
        std::ifstream In(Home(Name), std::ios::binary);
        return {std::istreambuf_iterator<char>(In), {}};
    }
    std::unique_ptr<DataConnection> Passive(FtpTestClient& Client) {
        auto Reply = Client.Command("PASV");
        EXPECT_TRUE(Reply.starts_with("227 Entering Passive Mode (127,0,0,1,")) << Reply;
        return std::make_unique<DataConnection>(PasvPort(Reply));
    }

    std::filesystem::path Root;
};

} // namespace ftptest
