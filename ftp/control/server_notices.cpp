// Notices and workers: deferred work that runs later on the engine thread.
#include "ftp/control/ftp_server.h"

void TFtpServer::PostClientNotice(const TFtpCtrlSocket* Client, std::uint32_t SessionId,
                                  std::function<void(TFtpCtrlSocket&)> Action) {
    // IsNoticeTargetLive has found Client live with this number when the notice runs.
    PostNotice(Client, SessionId, [Client, Action = std::move(Action)] {
        Action(*const_cast<TFtpCtrlSocket*>(Client));
    });
}

void TFtpServer::PostClientNotice(TFtpCtrlSocket& Client,
                                  void (TFtpServer::*Handler)(TFtpCtrlSocket&)) {
    PostNotice(&Client, Client.SessionId,
               [this, Session = &Client, Handler] { (this->*Handler)(*Session); });
}

bool TFtpServer::IsNoticeTargetLive(const void* Target, std::uint32_t Number) const {
    // SECURITY: a stale notice must not reach a freed session or one that reuses its memory.
    return Target == this || FindClient(Target, Number) != nullptr;
}

std::stop_source TFtpServer::RunWorker(TFtpCtrlSocket& Client,
                                       std::function<void(std::stop_token)> Work,
                                       std::function<void(TFtpCtrlSocket&)> Done) {
    return WorkerPool.Run([this, Session = &Client, SessionId = Client.SessionId,
                           Work = std::move(Work),
                           Done = std::move(Done)](std::stop_token Stop) mutable {
        try {
            Work(Stop);
        } catch (...) {
            // Work reports its outcome through what it captured; a throw must not end the process.
        }
        // Runs on the engine thread, and only if the session is still live with its number.
        PostClientNotice(Session, SessionId, std::move(Done));
    });
}
