// Notices and workers: deferred work that runs later on the engine thread.
#include "ftp/control/ftp_server.h"

#include <algorithm>

void TFtpServer::PostClientNotice(const TFtpCtrlSocket* Client, std::uint32_t SessionId,
                                  std::function<void(TFtpCtrlSocket&)> Action) {
    PostNotice(Client, SessionId, [this, Client, SessionId, Action = std::move(Action)] {
        // IsNoticeTargetLive has just found it live with this number.
        Action(*FindClient(Client, SessionId));
    });
}

void TFtpServer::PostClientNotice(TFtpCtrlSocket& Client,
                                  void (TFtpServer::*Handler)(TFtpCtrlSocket&)) {
    PostClientNotice(&Client, Client.SessionId,
                     [this, Handler](TFtpCtrlSocket& Live) { (this->*Handler)(Live); });
}

bool TFtpServer::IsNoticeTargetLive(const void* Target, std::uint32_t Number) const {
    // SECURITY: a stale notice must not reach a freed session or one that reuses its memory.
    return Target == this || FindClient(Target, Number) != nullptr;
}

std::stop_source TFtpServer::RunWorker(TFtpCtrlSocket& Client,
                                       std::function<void(std::stop_token)> Work,
                                       std::function<void(TFtpCtrlSocket&)> Done) {
    auto Id = ++WorkerCounter;
    auto& Worker = Workers.emplace_back();
    Worker.Id = Id;
    Worker.Thread = std::jthread([this, Id, Session = &Client, SessionId = Client.SessionId,
                                  Work = std::move(Work),
                                  Done = std::move(Done)](std::stop_token Stop) mutable {
        try {
            Work(Stop);
        } catch (...) {
            // Work reports its outcome through what it captured; a throw must not end the process.
        }
        // Runs on the engine thread: the worker is joined, then Done runs if its session lives.
        PostNotice(this, 0, [this, Id, Session, SessionId, Done = std::move(Done)] {
            ReapWorker(Id);
            if (auto* Live = FindClient(Session, SessionId))
                Done(*Live);
        });
    });
    return Worker.Thread.get_stop_source();
}

void TFtpServer::ReapWorker(std::uint64_t Id) {
    auto Found = std::find_if(Workers.begin(), Workers.end(),
                              [Id](const TWorker& Worker) { return Worker.Id == Id; });
    if (Found != Workers.end())
        Workers.erase(Found); // joins: the thread has nothing left to do but return
}
