#include "app/ftp_host.h"

#include "ftp/control/ftp_server.h"
#include "platform/fs/file_system.h"
#include "platform/net/socket_error.h"

#include <asio/post.hpp>
#include <cerrno>
#include <csignal>
#include <future>
#include <iostream>

namespace dualserv {
namespace {

constexpr const char* FtpBanner = "220 FTP Server Ready.";

// The drives of the settings; the default drive C: is created, with its TEMP folder (the default
// home C:\TEMP\), when it does not exist yet. Raises FsError for a drive root that is no folder.
std::shared_ptr<fs::FileSystem> OpenDrives(const std::map<char, std::filesystem::path>& drives) {
    if (drives == DefaultSettings().Ftp.Drives)
        return std::make_shared<fs::FileSystem>(fs::DefaultDriveMap());
    return std::make_shared<fs::FileSystem>(drives);
}

} // namespace

TFtpHost::TFtpHost(const TFtpSettings& settings)
    : work_(asio::make_work_guard(io_)), signals_(io_, SIGINT, SIGTERM),
      accounts_(settings.Accounts), drives_(settings.Drives),
      FtpServer1(std::make_unique<TFtpServer>(io_)) {
    ApplySettings(settings);
    WatchTerminationSignals();
}

TFtpHost::~TFtpHost() {
    Shutdown();
}

void TFtpHost::ApplySettings(const TFtpSettings& settings) {
    FtpServer1->Name = "FtpServer1";
    FtpServer1->Addr = settings.Address;
    FtpServer1->Port = std::to_string(settings.Port);
    FtpServer1->MaxClients = settings.MaxClients;
    FtpServer1->PasvIpAddr = settings.PasvIpAddr;
    FtpServer1->SetPasvPortRangeStart(settings.PasvPortRangeStart);
    FtpServer1->SetPasvPortRangeSize(settings.PasvPortRangeSize);
    FtpServer1->MD5UseThreadFileSize = settings.MD5UseThreadFileSize;
    FtpServer1->Options = settings.Options;
    FtpServer1->AsyncAuthenticate = true;
    FtpServer1->OnAuthenticate = [this](TFtpServer& Sender, TFtpCtrlSocket* Client,
                                        const TFtpString& UserName, const TFtpString& Password,
                                        TFtpString& HomeDir, bool& Authenticated) {
        FtpServer1Authenticate(Sender, Client, UserName, Password, HomeDir, Authenticated);
    };
}

void TFtpHost::FtpServer1Authenticate(TFtpServer&, TFtpCtrlSocket*, const TFtpString& UserName,
                                      const TFtpString& Password, TFtpString&,
                                      bool& Authenticated) const {
    Authenticated = accounts_.Authenticate(UserName, Password);
}

void TFtpHost::WatchTerminationSignals() {
    signals_.async_wait([this](const std::error_code& error, int) {
        if (error)
            return;
        if (OnTerminationSignal)
            OnTerminationSignal();
        else
            DestroyServer();
    });
}

template <class Action> void TFtpHost::RunOnEngine(Action&& action) {
    if (!engineThread_.joinable()) {
        action();
        return;
    }
    std::packaged_task<void()> task(std::forward<Action>(action));
    std::future<void> done = task.get_future();
    asio::post(io_, [&task] { task(); });
    done.get();
}

void TFtpHost::Start() {
    RunOnEngine([this] {
        FtpServer1->Banner = FtpBanner;
        FtpServer1->SetFiles(OpenDrives(drives_));
        ListenFallingBackToIPv4();
        const TFtpString& Address = FtpServer1->Addr;
        const bool IPv6 = Address.find(':') != TFtpString::npos;
        std::cerr << "FTP listening on " << (IPv6 ? "[" + Address + "]" : Address) << ":"
                  << FtpServer1->BoundPort() << std::endl;
    });
}

void TFtpHost::ListenFallingBackToIPv4() {
    try {
        FtpServer1->SetActive(true);
    } catch (const ESocketException& failure) {
        // A host without IPv6 cannot take "::"; its IPv4 clients can still be served.
        const bool noIPv6 =
            failure.ErrorCode() == EAFNOSUPPORT || failure.ErrorCode() == EADDRNOTAVAIL;
        if (FtpServer1->Addr != "::" || !noIPv6)
            throw;
        FtpServer1->Addr = "0.0.0.0";
        FtpServer1->SetActive(true);
    }
}

void TFtpHost::RunOnOwnThread() {
    engineThread_ = std::thread([this] { io_.run(); });
}

void TFtpHost::RunHere() {
    io_.run();
}

void TFtpHost::DestroyServer() {
    FtpServer1.reset();
    signals_.cancel();
    work_.reset();
    io_.stop();
}

void TFtpHost::Shutdown() {
    if (engineThread_.joinable()) {
        asio::post(io_, [this] { DestroyServer(); });
        engineThread_.join();
    } else if (FtpServer1) {
        DestroyServer();
    }
}

} // namespace dualserv
