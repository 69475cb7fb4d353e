#include "app/servers_for_window.h"

#include "app/settings_reload.h"

#include <iostream>

namespace dualserv {

bool TServersForWindow::SwitchOnHttp(TRequestLog& log,
                                     const std::function<void(const char*)>& tell) {
    http_ = dualserv::SwitchOnHttp(settings_.Http, log, tell);
    return http_ != nullptr;
}

void TServersForWindow::RunFtpOnOwnThread(std::function<void()> onTerminationSignal) {
    ftp_.emplace(settings_.Ftp);
    ftp_->OnTerminationSignal = std::move(onTerminationSignal);
    ftp_->OnReloadSignal = [this] { ReloadSettings(*ftp_, configOption_, std::cerr); };
    ftp_->RunOnOwnThread();
}

void TServersForWindow::StartFtp() {
    try {
        ftp_->Start();
    } catch (const EFtpStartError& error) {
        std::cerr << "dualserv: " << error.what() << std::endl;
        throw;
    }
}

std::string TServersForWindow::StatusText() const {
    const auto line = [](const char* server, int port, bool running) {
        return std::string(server) + " port " + std::to_string(port) + ": " +
               (running ? "running" : "not running");
    };
    const bool ftpRunning = ftp_ && ftp_->Running();
    const int ftpPort = ftp_ ? ftp_->Port() : settings_.Ftp.Port;
    const int httpPort = http_ ? http_->BoundPort() : settings_.Http.Port;
    std::string text =
        line("FTP", ftpPort, ftpRunning) + "\n" + line("HTTP", httpPort, http_ != nullptr);
    if (settings_.Http.HttpsPort) {
        const auto bound = http_ ? http_->HttpsBoundPort() : std::nullopt;
        text += "\n" + line("HTTPS", bound.value_or(*settings_.Http.HttpsPort), http_ != nullptr);
    }
    return text;
}

void TServersForWindow::Shutdown() {
    // FTP first, as its engine thread must end before anything it could touch goes; HTTP last,
    // so that no request logs into a window that is gone.
    ftp_.reset();
    http_.reset();
}

} // namespace dualserv
