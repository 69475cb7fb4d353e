#pragma once

#include "app/ftp_accounts.h"
#include "app/ftp_activity_log.h"
#include "app/read_only_guard.h"
#include "app/settings.h"
#include "ftp/control/ftp_types.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

class TFtpServer;
class TFtpCtrlSocket;

namespace dualserv::fs {
class FileSystem;
}

namespace dualserv {

// The FTP server could not start; the message names FTP, its address and port, and the reason.
class EFtpStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Owns the FTP engine: its io_context, the server object FtpServer1 configured from the settings
// and, in window mode, the thread that runs the engine. Every call into the engine happens on
// the engine's thread.
class TFtpHost {
public:
    explicit TFtpHost(const TFtpSettings& settings);
    ~TFtpHost();
    TFtpHost(const TFtpHost&) = delete;
    TFtpHost& operator=(const TFtpHost&) = delete;

    // Sets the banner and switches the server on; prints "FTP listening on ADDR:PORT" on stderr
    // (and "FTPS listening on ADDR:PORT" for the implicit FTPS listener when configured).
    // Raises EFtpStartError when the server cannot listen or its drives cannot be opened.
    void Start();
    bool Running() const { return running_; }
    // The port listened on once started, else the port of the settings.
    int Port() const { return port_; }
    // Window mode: from now on the engine runs on a thread of its own.
    void RunOnOwnThread();
    // Headless mode: runs the engine on the calling thread until Shutdown.
    void RunHere();
    // Stops and destroys the server on the engine's thread and ends the engine. Any thread but
    // the engine's; safe to call twice.
    void Shutdown();

    // Engine thread: takes the accounts and the transfer log of reread settings (sessions stay;
    // the rest of the settings waits for a restart) and reopens the transfer log.
    void Reload(const TFtpSettings& settings);
    // Engine thread: reopens the transfer log under its name, as after a log rotation.
    void ReopenTransferLog();

    // Runs on the engine's thread when SIGINT or SIGTERM arrives; unset: Shutdown.
    std::function<void()> OnTerminationSignal;
    // Runs on the engine's thread when SIGHUP arrives; unset: the transfer log is reopened.
    std::function<void()> OnReloadSignal;

private:
    // Runs on a worker thread of the engine (AsyncAuthenticate), so a slow hash stalls no session.
    void FtpServer1Authenticate(TFtpServer& Sender, TFtpCtrlSocket* Client,
                                const TFtpString& UserName, const TFtpString& Password,
                                TFtpString& HomeDir, bool& Authenticated) const;
    void ApplySettings(TFtpServer& server, const TFtpSettings& settings);
    // The implicit FTPS listener ([ftp] implicit_tls_port); prints "FTPS listening on ADDR:PORT".
    void StartImplicitTls();
    void WatchTerminationSignals();
    void WatchReloadSignal();
    void DestroyServer();
    // Listens on the FTP address; the default "::" falls back to IPv4 where IPv6 is missing.
    void ListenFallingBackToIPv4();
    // The listening address as "FTP listening on" shows it: an IPv6 address in brackets.
    TFtpString ShownAddress() const;
    template <class Action> void RunOnEngine(Action&& action);

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    asio::signal_set signals_;
    asio::signal_set reloadSignal_;
    TCurrentAccounts accounts_;
    std::map<char, std::filesystem::path> drives_; // opened at Start
    std::filesystem::path transferLog_;
    TReadOnlyGuard readOnlyGuard_;
    TFtpActivityLog activityLog_;
    std::shared_ptr<fs::FileSystem> files_; // the drives, once started
    // Read by the window's thread, written on the engine's.
    std::atomic<bool> running_ = false;
    std::atomic<int> port_;
    std::optional<int> implicitTlsPort_; // set only with a TLS context
    std::unique_ptr<TFtpServer> FtpServer1;
    // Implicit FTPS on its own port, on the same engine, with the same settings and accounts.
    std::unique_ptr<TFtpServer> FtpsServer;
    std::thread engineThread_;
};

} // namespace dualserv
