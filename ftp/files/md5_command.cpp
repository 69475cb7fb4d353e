// MD5: file digests, computed at once or, from MD5UseThreadFileSize bytes on, by a worker while
// the engine goes on serving every session.
#include "ftp/control/client_processing_thread.h"
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/path_rules.h"
#include "ftp/files/file_size.h"
#include "ftp/files/md5_digest.h"
#include "ftp/files/md5_replies.h"

#include <memory>

namespace {

constexpr char Md5Keyword[] = "MD5";

// An empty digest is the one sign of failure, both for digests made at once and for those from a
// worker.
TFtpString Md5Answer(const TFtpString& Params, const TFtpString& Digest) {
    return Digest.empty() ? FormatReply(ReplyMd5Failed, {Params})
                          : FormatReply(ReplyMd5Sum, {Params, Digest});
}

// The worker's body: reads only its own fields and the file the engine opened for it, never the
// session nor any path.
TFtpString RunProcessing(const TClientProcessingThread& Worker, dualserv::fs::FileHandle& File,
                         const std::stop_token& Stop) {
    if (Worker.Keyword != Md5Keyword)
        return {};
    // A read error ends here as empty text, which ClientProcessingDone turns into the failure
    // reply.
    try {
        // The callback lets ComputeMd5 see a stop request while it is still working through a
        // large file.
        return ComputeMd5(File, [&Stop] { return Stop.stop_requested(); });
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// The digest comes from one of three places: the event's handler, a computation on the spot, or a
// worker whose reply is sent later by ClientProcessingDone.
void TFtpServer::CommandMD5(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                            TFtpString& Answer) {
    try {
        TFtpString Path = BuildFilePath(Client, Client.Directory(), Params);
        // SECURITY: digests only of files inside the home directory.
        bool Allowed = IsPathAllowed(Client, Path);
        TFtpString Supplied;
        // The handler can change the path, overrule the verdict or supply a digest of its own. A
        // refusal is tested first, so it wins over a supplied digest.
        TriggerCalculateMd5(Client, Path, Supplied, Allowed);
        if (!Allowed) {
            Answer = ReplyMd5Refused;
            return;
        }
        if (!Supplied.empty()) {
            Answer = FormatReply(ReplyMd5Sum, {Params, UpperCaseDigest(Supplied)});
            return;
        }
        // SECURITY: the file is reached only inside the session's security context; the worker
        // reads the descriptor opened here.
        const std::int64_t Size =
            InSecurityContext(Client, [&] { return QueryFileSize(*Files(), Path); });
        if (Size < 0) {
            // An empty digest is reported so that a listener does not keep an old one for a name
            // that has no file.
            TriggerMd5Calculated(Client, Path, {});
            Answer = FormatReply(ReplyMd5NoSuchFile, {Params});
            return;
        }
        // Zero turns the worker off for files of every size. With a limit of 1000, a file of 999
        // bytes is done at once and one of 1000 goes to the worker.
        if (MD5UseThreadFileSize == 0 || Size < MD5UseThreadFileSize) {
            const TFtpString Digest = InSecurityContext(Client, [&] {
                auto File = OpenForDigest(*Files(), Path);
                return ComputeMd5(File);
            });
            TriggerMd5Calculated(Client, Path, Digest);
            Answer = Md5Answer(Params, Digest);
            return;
        }
        // Tested only after the small-file branch, so small files are still answered while a
        // worker is busy.
        if (Client.ProcessingThread) {
            Answer = FormatReply(ReplyMd5Failed, {Params}); // one worker per session at a time
            return;
        }
        // Shared because the worker's closure must keep the file open after this method has
        // returned.
        std::shared_ptr<dualserv::fs::FileHandle> File;
        // A separate try, so that a failed opening also voids the old digest through the event;
        // the outer handler only writes a reply.
        try {
            File = std::make_shared<dualserv::fs::FileHandle>(
                InSecurityContext(Client, [&] { return OpenForDigest(*Files(), Path); }));
        } catch (const std::exception&) {
            TriggerMd5Calculated(Client, Path, {});
            Answer = Md5Answer(Params, {});
            return;
        }
        auto Worker = std::make_shared<TClientProcessingThread>();
        Worker->ClientSession = &Client;
        Worker->ClientSessionId = Client.SessionId;
        Worker->Keyword = Keyword;
        Worker->Params = Params;
        Worker->FilePath = Path;
        // Set before the start, because it marks the session as busy and ClientProcessingDone
        // clears it; set afterwards, it could outlive the worker's end.
        Client.ProcessingThread = Worker;
        Worker->Stop = RunWorker(
            Client,
            [Worker, File](std::stop_token Stop) {
                Worker->ResultText = RunProcessing(*Worker, *File, Stop);
            },
            [this, Worker](TFtpCtrlSocket& Live) { ClientProcessingDone(Live, *Worker); });
        // Answer stays unset on this way out; the flag marks that the reply comes later, through
        // SendAnswer.
        Client.AnswerDelayed = true;
    } catch (const std::exception& Error) {
        Answer = FormatReply(ReplyMd5Failed, {Error.what()});
    }
}

void TFtpServer::ClientProcessingDone(TFtpCtrlSocket& Client,
                                      const TClientProcessingThread& Worker) {
    // Cleared before the state is tested, so the session is free for another worker in either
    // case. Worker stays valid, as the completion closure holds its own share of it.
    Client.ProcessingThread.reset();
    if (Client.State() != ssConnected)
        return;
    TFtpString Answer;
    if (Worker.Keyword == Md5Keyword) {
        const TFtpString Digest = UpperCaseDigest(Worker.ResultText);
        Answer = Md5Answer(Worker.Params, Digest);
        TriggerMd5Calculated(Client, Worker.FilePath, Digest);
    } else {
        // For a worker with another keyword, for which RunProcessing returns empty text without
        // reading the file.
        Answer = FormatReply(ReplyWorkerFailed, {Worker.Keyword});
    }
    SendAnswer(Client, Answer);
}

void TFtpServer::StartUploadDigest(TFtpCtrlSocket& Client, bool FromFirstByte) {
    // Cleared first, so that on each early return below FeedUploadDigest and ReportUploadDigest do
    // nothing, whatever an earlier upload left behind.
    Client.Md5OnTheFly = false;
    if (!Options.contains(ftpsCalcMD5OnTheFly))
        return;
    // A digest needs every byte from the first, and a resumed or appended upload brings only the
    // later ones.
    if (!FromFirstByte) {
        TriggerMd5Calculated(Client, Client.FilePath, {}); // resumed or appended: old digest void
        return;
    }
    Client.Md5Context = StartMd5();
    Client.Md5OnTheFly = true;
}

void TFtpServer::FeedUploadDigest(TFtpCtrlSocket& Client, const char* Data, std::size_t Size) {
    if (Client.Md5OnTheFly)
        UpdateMd5(*Client.Md5Context, Data, Size);
}

void TFtpServer::ReportUploadDigest(TFtpCtrlSocket& Client) {
    if (!Client.Md5OnTheFly)
        return;
    // Cleared before the context is finished, so a second call reports nothing and no more data is
    // fed into a finished digest.
    Client.Md5OnTheFly = false;
    Client.Md5Digest = FinishMd5(*Client.Md5Context);
    TriggerMd5Calculated(Client, Client.FilePath, Md5DigestText(Client.Md5Digest));
}
