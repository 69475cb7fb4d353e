#pragma once

#include "app/ftp_accounts.h"
#include "app/settings.h"
#include "ftp/control/ftp_types.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <functional>
#include <memory>
#include <thread>

class TFtpServer;
class TFtpCtrlSocket;

namespace dualserv {

// Owns the FTP engine: its io_context, the server object FtpServer1 configured from the settings
// and, in window mode, the thread that runs the engine. Every call into the engine happens on
// the engine's thread.
class TFtpHost {
public:
    explicit TFtpHost(const TFtpSettings& settings);
    ~TFtpHost();
    TFtpHost(const TFtpHost&) = delete;
    TFtpHost& operator=(const TFtpHost&) = delete;

    // Sets the banner and switches the server on; prints "FTP listening on ADDR:PORT" on stderr.
    // Raises the engine's error when the server cannot listen.
    void Start();
    // Window mode: from now on the engine runs on a thread of its own.
    void RunOnOwnThread();
    // Headless mode: runs the engine on the calling thread until Shutdown.
    void RunHere();
    // Stops and destroys the server on the engine's thread and ends the engine. Any thread but
    // the engine's; safe to call twice.
    void Shutdown();

    // Runs on the engine's thread when SIGINT or SIGTERM arrives; unset: Shutdown.
    std::function<void()> OnTerminationSignal;

private:
    // Runs on a worker thread of the engine (AsyncAuthenticate), so a slow hash stalls no session.
    void FtpServer1Authenticate(TFtpServer& Sender, TFtpCtrlSocket* Client,
                                const TFtpString& UserName, const TFtpString& Password,
                                TFtpString& HomeDir, bool& Authenticated) const;
    void ApplySettings(const TFtpSettings& settings);
    void WatchTerminationSignals();
    void DestroyServer();
    // Listens on the FTP address; the default "::" falls back to IPv4 where IPv6 is missing.
    void ListenFallingBackToIPv4();
    template <class Action> void RunOnEngine(Action&& action);

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    asio::signal_set signals_;
    TFtpAccounts accounts_;
    std::map<char, std::filesystem::path> drives_; // opened at Start
    std::unique_ptr<TFtpServer> FtpServer1;
    std::thread engineThread_;
};

} // namespace dualserv
