#include "fuzz/ftp_session_harness.h"

#include "fuzz/fuzz_check.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace dualserv::fuzz {

namespace {

namespace stdfs = std::filesystem;

constexpr char Login[] = "USER fuzz\r\nPASS fuzz\r\n";
constexpr char HomeDir[] = "C:\\HOME\\";

void WriteFile(const stdfs::path& Path, std::string_view Content) {
    std::ofstream(Path, std::ios::binary) << Content;
}

// The open sockets and the open files and folders below Folder, one per line: what a session
// opens. Other descriptors come and go with the fuzzer and the sanitizers (their symbolizer).
std::string SessionDescriptors(const stdfs::path& Folder) {
    std::string Listing;
    for (const auto& Entry : stdfs::directory_iterator("/proc/self/fd")) {
        std::error_code Gone; // the iterator's own descriptor is closed by now
        const std::string Target = stdfs::read_symlink(Entry.path(), Gone).string();
        if (Target.starts_with("socket:") || Target.starts_with(Folder.string()))
            Listing += Entry.path().filename().string() + " " + Target + "\n";
    }
    return Listing;
}

[[noreturn]] void RaiseErrno(const char* What) {
    throw std::system_error(errno, std::generic_category(), What);
}

} // namespace

FtpSessionHarness::FtpSessionHarness() : Home(Scratch.Path() / "drive" / "HOME") {
    // Beside the home, what a session must never touch: a sibling whose name extends the
    // home's, a file at the drive root and a folder outside the drive.
    stdfs::create_directories(Scratch.Path() / "drive" / "HOMEX");
    stdfs::create_directories(Scratch.Path() / "outside");
    WriteFile(Scratch.Path() / "drive" / "HOMEX" / "secret.txt", "sibling\n");
    WriteFile(Scratch.Path() / "drive" / "root.txt", "drive root\n");
    WriteFile(Scratch.Path() / "outside" / "secret.txt", "outside\n");
    LayHome();
    Outside = OutsideHome();

    Files = std::make_shared<fs::FileSystem>(fs::DriveMap{{'C', Scratch.Path() / "drive"}});
    Server = std::make_unique<TFtpServer>(Io);
    Server->SetFiles(Files);
    Server->Options = {ftpsCwdCheck, ftpsCdupHome, ftpsHidePhysicalPath};
    Server->OnAuthenticate = [](TFtpServer&, TFtpCtrlSocket*, const TFtpString& UserName,
                                const TFtpString&, TFtpString& AccountHome, bool& Authenticated) {
        Authenticated = UserName == "fuzz";
        AccountHome = HomeDir;
    };
    Server->Addr = "127.0.0.1";
    Server->Port = "0";
    Server->Start();
    Port = static_cast<std::uint16_t>(std::stoi(Server->BoundPort()));
    Descriptors = SessionDescriptors(Scratch.Path());
}

void FtpSessionHarness::LayHome() const {
    std::error_code Ignored;
    stdfs::remove_all(Home, Ignored);
    stdfs::create_directories(Home / "sub");
    WriteFile(Home / "readme.txt", "hello\r\n");
    WriteFile(Home / "sub" / "a b.txt", std::string(3000, 'x'));
}

std::map<std::string, std::string> FtpSessionHarness::OutsideHome() const {
    std::map<std::string, std::string> Entries;
    for (auto Entry = stdfs::recursive_directory_iterator(Scratch.Path());
         Entry != stdfs::recursive_directory_iterator(); ++Entry) {
        if (Entry->path() == Home) {
            Entry.disable_recursion_pending();
            continue;
        }
        const auto Status = Entry->symlink_status();
        std::string Facts = std::to_string(static_cast<int>(Status.type()));
        if (Entry->is_regular_file())
            Facts += " " + std::to_string(Entry->file_size()) + " " +
                     std::to_string(Entry->last_write_time().time_since_epoch().count());
        Entries[Entry->path().string()] = Facts;
    }
    return Entries;
}

int FtpSessionHarness::ConnectClient() const {
    const int Client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Client < 0)
        RaiseErrno("socket");
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(Port);
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // libFuzzer's timeout alarm may interrupt the connect, which then goes on by itself; asking
    // again tells when it is done.
    for (;;) {
        if (::connect(Client, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) == 0 ||
            errno == EISCONN)
            return Client;
        if (errno != EINTR && errno != EALREADY) {
            ::close(Client);
            RaiseErrno("connect");
        }
    }
}

void FtpSessionHarness::Converse(int Client, std::string_view Bytes) {
    char Replies[4096];
    while (!Bytes.empty()) {
        const ssize_t Sent =
            ::send(Client, Bytes.data(), Bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (Sent > 0)
            Bytes.remove_prefix(static_cast<std::size_t>(Sent));
        else if (errno != EAGAIN && errno != EINTR)
            break; // the server closed the session (QUIT)
        Io.poll();
        while (::recv(Client, Replies, sizeof(Replies), MSG_DONTWAIT) > 0) {
        }
    }
    RunUntilIdle();
}

void FtpSessionHarness::RunUntilIdle() {
    Io.restart();
    while (Io.poll() > 0) {
    }
}

void FtpSessionHarness::Run(std::string_view ControlBytes) {
    LayHome();
    const int Client = ConnectClient();
    Converse(Client, Login);
    Converse(Client, ControlBytes);
    // A reset rather than a close: neither end keeps the connection in TIME_WAIT, so a long run
    // does not use up the loopback ports.
    const linger Reset{1, 0};
    ::setsockopt(Client, SOL_SOCKET, SO_LINGER, &Reset, sizeof(Reset));
    ::close(Client);
    while (Server->ClientCount() > 0)
        Io.run_one();
    RunUntilIdle();

    const std::string Open = SessionDescriptors(Scratch.Path());
    Require(Open == Descriptors, "no descriptor outlives its session", Open);
    Require(OutsideHome() == Outside, "nothing outside the home is made, changed or removed");
}

} // namespace dualserv::fuzz
