/*
 * Configures the FTP engine from the settings and steers its life from start to shutdown. The
 * constructor prepares a plain server and, given a TLS context and a port for it, an implicit TLS
 * server on the same io_context; both share the accounts, the read-only guard and the activity
 * log. Start opens the drives before it listens, since logins need them to create home folders.
 * DestroyServer ends the loop for good: no Start can follow it.
 */
#include "app/ftp_host.h"

#include "app/account_home.h"
#include "ftp/control/ftp_server.h"
#include "platform/fs/file_system.h"
#include "platform/net/socket_error.h"

#include <asio/post.hpp>
#include <cerrno>
#include <csignal>
#include <future>
#include <iostream>
#include <string>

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
    : work_(asio::make_work_guard(io_)), signals_(io_, SIGINT, SIGTERM), reloadSignal_(io_, SIGHUP),
      accounts_(settings.Accounts), drives_(settings.Drives), transferLog_(settings.TransferLog),
      readOnlyGuard_(accounts_), activityLog_(settings.Drives, std::cerr), port_(settings.Port),
      implicitTlsPort_(settings.TlsContext ? settings.ImplicitTlsPort : std::nullopt),
      FtpServer1(std::make_unique<TFtpServer>(io_)) {
    ApplySettings(*FtpServer1, settings);
    if (implicitTlsPort_) {
        FtpsServer = std::make_unique<TFtpServer>(io_);
        ApplySettings(*FtpsServer, settings);
        // ApplySettings has just written the plain server's name and port here too, so these
        // overrides must follow it.
        FtpsServer->Name = "FtpsServer";
        FtpsServer->Port = std::to_string(*implicitTlsPort_);
        FtpsServer->ImplicitTls = true;
    }
    ReopenTransferLog();
    WatchTerminationSignals();
    WatchReloadSignal();
}

TFtpHost::~TFtpHost() {
    Shutdown();
}

void TFtpHost::ApplySettings(TFtpServer& server, const TFtpSettings& settings) {
    server.Name = "FtpServer1";
    server.Addr = settings.Address;
    server.Port = std::to_string(settings.Port);
    server.MaxClients = settings.MaxClients;
    server.MaxPerIp = settings.MaxPerIp;
    server.LoginFailureDelay = settings.LoginFailureDelay;
    server.MaxLoginFailures = settings.MaxLoginFailures;
    server.PasvIpAddr = settings.PasvIpAddr;
    server.SetPasvPortRangeStart(settings.PasvPortRangeStart);
    server.SetPasvPortRangeSize(settings.PasvPortRangeSize);
    server.MD5UseThreadFileSize = settings.MD5UseThreadFileSize;
    server.LoginTimeout = settings.LoginTimeout;
    server.IdleTimeout = settings.IdleTimeout;
    server.DataTimeout = settings.DataTimeout;
    server.PasvAcceptTimeout = settings.PasvAcceptTimeout;
    server.Options = settings.Options;
    server.TlsContext = settings.TlsContext;
    server.TlsPolicy = settings.TlsPolicy(settings.TlsContext != nullptr);
    server.RequireTlsSessionReuse = settings.RequireTlsSessionReuse;
    server.AsyncAuthenticate = true;
    server.OnAuthenticate = [this](TFtpServer& Sender, TFtpCtrlSocket* Client,
                                   const TFtpString& UserName, const TFtpString& Password,
                                   TFtpString& HomeDir, bool& Authenticated) {
        FtpServer1Authenticate(Sender, Client, UserName, Password, HomeDir, Authenticated);
    };
    server.OnAcceptPaused = [](TFtpServer&, int Error) {
        // Once per shortage, not per failed accept.
        std::cerr << "dualserv: FTP connections wait: " << SocketErrorDesc(Error)
                  << "; accepting resumes by itself once resources are free" << std::endl;
    };
    readOnlyGuard_.Install(server);
    activityLog_.Install(server);
    // The guard goes first, so the activity log sees the answer as the guard left it.
    server.OnAnswerToClient = [this](TFtpServer&, TFtpCtrlSocket& Client, TFtpString& Answer) {
        readOnlyGuard_.RewriteAnswer(Client, Answer);
        activityLog_.NoteAnswer(Client, Answer);
    };
}

// A refused login leaves HomeDir untouched and creates no folder. An account without a home keeps
// the HomeDir passed in, and that folder goes to CreateAccountHome as well. files_ is set by then,
// because Start fills it before the server listens.
void TFtpHost::FtpServer1Authenticate(TFtpServer&, TFtpCtrlSocket*, const TFtpString& UserName,
                                      const TFtpString& Password, TFtpString& HomeDir,
                                      bool& Authenticated) const {
    const auto account = accounts_.Get()->Authenticate(UserName, Password);
    Authenticated = account.has_value();
    if (!account)
        return;
    if (!account->Home.empty())
        HomeDir = account->Home; // else the engine's default home
    CreateAccountHome(*files_, HomeDir);
}

void TFtpHost::Reload(const TFtpSettings& settings) {
    accounts_.Replace(settings.Accounts);
    // Stored before the reopening is tried: if that fails, the old log stays in use, but the next
    // ReopenTransferLog tries the new name again.
    transferLog_ = settings.TransferLog;
    ReopenTransferLog();
}

void TFtpHost::ReopenTransferLog() {
    try {
        activityLog_.Reopen(transferLog_);
    } catch (const ETransferLogFile& error) {
        std::cerr << "dualserv: " << error.what() << std::endl;
    }
}

// One async_wait delivers one signal, so the handler arms itself again at its end. A cancelled
// wait arrives as an error and ends the chain.
void TFtpHost::WatchReloadSignal() {
    reloadSignal_.async_wait([this](const std::error_code& error, int) {
        if (error)
            return;
        if (OnReloadSignal)
            OnReloadSignal();
        else
            ReopenTransferLog();
        WatchReloadSignal();
    });
}

void TFtpHost::WatchTerminationSignals() {
    signals_.async_wait([this](const std::error_code& error, int) {
        if (error)
            return;
        // The default is DestroyServer rather than Shutdown, because in window mode Shutdown would
        // make the engine's thread join itself.
        if (OnTerminationSignal)
            OnTerminationSignal();
        else
            DestroyServer();
    });
}

// Without a separate engine thread the action runs on the caller; with one it is posted, and the
// caller blocks until it has run. An exception comes back through the future, so Start raises the
// same error either way. Called on that engine thread, it would wait for itself forever.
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
        try {
            FtpServer1->Banner = FtpBanner;
            files_ = OpenDrives(drives_);
            FtpServer1->SetFiles(files_);
            ListenFallingBackToIPv4();
        } catch (const std::exception& error) {
            throw EFtpStartError("FTP server not started on " + ShownAddress() + ":" +
                                 FtpServer1->Port + ": " + error.what());
        }
        running_ = true;
        port_ = std::stoi(FtpServer1->BoundPort());
        std::cerr << "FTP listening on " << ShownAddress() << ":" << port_.load() << std::endl;
        if (FtpsServer)
            StartImplicitTls();
    });
}

void TFtpHost::StartImplicitTls() {
    FtpsServer->Banner = FtpBanner;
    FtpsServer->Addr = FtpServer1->Addr; // as the FTP listener ended up, IPv4 fallback included
    FtpsServer->SetFiles(files_);
    try {
        FtpsServer->SetActive(true);
    } catch (const std::exception& error) {
        throw EFtpStartError("FTPS server not started on " + ShownAddress() + ":" +
                             FtpsServer->Port + ": " + error.what());
    }
    std::cerr << "FTPS listening on " << ShownAddress() << ":" << FtpsServer->BoundPort()
              << std::endl;
}

TFtpString TFtpHost::ShownAddress() const {
    const TFtpString& Address = FtpServer1->Addr;
    return Address.find(':') == TFtpString::npos ? Address : "[" + Address + "]";
}

void TFtpHost::ListenFallingBackToIPv4() {
    try {
        FtpServer1->SetActive(true);
    } catch (const ESocketException& failure) {
        // A host without IPv6 cannot take "::"; its IPv4 clients can still be served.
        const bool noIPv6 =
            failure.ErrorCode() == EAFNOSUPPORT || failure.ErrorCode() == EADDRNOTAVAIL;
        // Only the exact address "::" is retried, and only when IPv6 is missing; a port already in
        // use, or another configured address, still fails the start.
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

// Must run on the engine's thread, or while no engine runs, so that no handler of the loop works
// on a server being destroyed. Dropping the work guard and stopping the loop makes run() return
// even with handlers still queued.
void TFtpHost::DestroyServer() {
    FtpsServer.reset();
    FtpServer1.reset();
    running_ = false;
    signals_.cancel();
    reloadSignal_.cancel();
    work_.reset();
    io_.stop();
}

void TFtpHost::Shutdown() {
    // If a signal has already ended the loop, the posted call never runs, but the join still
    // returns. On a second call the thread is no longer joinable and FtpServer1 is null, so
    // nothing happens.
    if (engineThread_.joinable()) {
        asio::post(io_, [this] { DestroyServer(); });
        engineThread_.join();
    } else if (FtpServer1) {
        DestroyServer();
    }
}

} // namespace dualserv
