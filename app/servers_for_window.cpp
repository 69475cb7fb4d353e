#include "app/servers_for_window.h"

namespace dualserv {

bool TServersForWindow::SwitchOnHttp(TRequestLog& log,
                                     const std::function<void(const char*)>& tell) {
    http_ = dualserv::SwitchOnHttp(settings_.Http, log, tell);
    return http_ != nullptr;
}

void TServersForWindow::RunFtpOnOwnThread(std::function<void()> onTerminationSignal) {
    ftp_.emplace(settings_.Ftp);
    ftp_->OnTerminationSignal = std::move(onTerminationSignal);
    ftp_->RunOnOwnThread();
}

void TServersForWindow::StartFtp() {
    ftp_->Start();
}

void TServersForWindow::Shutdown() {
    // FTP first, as its engine thread must end before anything it could touch goes; HTTP last,
    // so that no request logs into a window that is gone.
    ftp_.reset();
    http_.reset();
}

} // namespace dualserv
