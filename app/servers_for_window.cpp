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
    const auto line = [](const std::string& ports, bool running) {
        return ports + ": " + (running ? "running" : "not running");
    };
    const bool ftpRunning = ftp_ && ftp_->Running();
    const int ftpPort = ftp_ ? ftp_->Port() : settings_.Ftp.Port;
    const int httpPort = http_ ? http_->BoundPort() : settings_.Http.Port;
    std::string httpPorts = "HTTP port " + std::to_string(httpPort);
    if (settings_.Http.HttpsPort) {
        // On the HTTP line, shorter, as the status has room for two lines only; both servers
        // start and stop as one.
        const auto httpsPort = http_ ? http_->HttpsBoundPort() : std::nullopt;
        httpPorts = "HTTP " + std::to_string(httpPort) + ", HTTPS " +
                    std::to_string(httpsPort.value_or(*settings_.Http.HttpsPort));
    }
    return line("FTP port " + std::to_string(ftpPort), ftpRunning) + "\n" +
           line(httpPorts, http_ != nullptr);
}

void TServersForWindow::Shutdown() {
    // FTP first, as its engine thread must end before anything it could touch goes; HTTP last,
    // so that no request logs into a window that is gone.
    ftp_.reset();
    http_.reset();
}

} // namespace dualserv
