/*
 * Logs FTP activity by hooking into the server's data session events. The start of a transfer is
 * noted in started_ under its session id; the end takes that entry out, works out the duration and
 * appends a transfer line to file_. Failed logins take a separate path, through NoteAnswer to the
 * error stream.
 */
#include "app/ftp_activity_log.h"

#include "app/xferlog_line.h"
#include "ftp/control/ftp_server.h"
#include "ftp/control/login_replies.h"
#include "platform/fs/physical_path.h"

namespace dualserv {
namespace {

bool IsLoggedTransfer(TFtpCommandKind kind) {
    return kind == ckRetr || kind == ckStor || kind == ckAppe || kind == ckStou;
}

// What a client sent, made safe for a line of the error log.
std::string Printable(std::string text) {
    // A newline in a user name becomes '?' and cannot start a new line; the cast keeps bytes from
    // 0x80 up as they are.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7f')
            c = '?';
    return text;
}

} // namespace

void TFtpActivityLog::Install(TFtpServer& server) {
    // The handlers hold this, so the log must outlive the server's use of them.
    const auto started = [this](TFtpServer&, TFtpCtrlSocket& Client, TAsyncSocket&, std::uint16_t) {
        TransferStarted(Client);
    };
    server.OnRetrSessionConnected = started;
    server.OnStorSessionConnected = started;
    server.OnRetrSessionClosed = [this](TFtpServer&, TFtpCtrlSocket& Client, TAsyncSocket&,
                                        std::uint16_t Error) {
        TransferEnded(Client, false, Error);
    };
    server.OnStorSessionClosed = [this](TFtpServer&, TFtpCtrlSocket& Client, TAsyncSocket&,
                                        std::uint16_t Error) {
        TransferEnded(Client, true, Error);
    };
}

void TFtpActivityLog::TransferStarted(const TFtpCtrlSocket& Client) {
    if (IsLoggedTransfer(Client.TransferKind()))
        started_[Client.SessionId] = std::chrono::steady_clock::now();
}

void TFtpActivityLog::TransferEnded(const TFtpCtrlSocket& Client, bool Incoming,
                                    std::uint16_t Error) {
    const auto now = std::chrono::steady_clock::now();
    // The entry is removed before the kind is checked, so none is left behind. With no start noted
    // the duration is zero.
    const auto start = started_.find(Client.SessionId);
    const auto startedAt = start == started_.end() ? now : start->second;
    if (start != started_.end())
        started_.erase(start);
    if (!IsLoggedTransfer(Client.TransferKind()))
        return;
    TTransferRecord record;
    // Wall clock for the time shown, steady clock for the duration, so that a clock change does
    // not distort it.
    record.Finished = std::chrono::system_clock::now();
    record.Took = now - startedAt;
    record.RemoteHost = Client.PeerAddr;
    record.Bytes = Client.TransferredBytes();
    record.HostPath = HostPath(Client.FilePath);
    record.Binary = Client.BinaryMode;
    record.Incoming = Incoming;
    record.User = Client.UserName;
    record.Complete = !Client.TransferAborted() && Error == 0;
    file_.Append(XferlogLine(record));
}

std::string TFtpActivityLog::HostPath(const TFtpString& physicalPath) const {
    const auto path = fs::ParsePhysicalPath(physicalPath);
    const auto root = path ? drives_.find(path->drive) : drives_.end();
    // A path that does not parse and a drive without a host folder both end here and are logged as
    // given.
    if (root == drives_.end())
        return physicalPath;
    return (root->second / fs::HostRelativePath(path->names)).lexically_normal().string();
}

void TFtpActivityLog::NoteAnswer(const TFtpCtrlSocket& Client, const TFtpString& Answer) {
    // A failed login is recognised by its exact reply text; other answers pass without a line.
    if (Answer == ReplyLoginIncorrect)
        errors_ << "dualserv: FTP login failed for user '" << Printable(Client.UserName)
                << "' from " << Client.PeerAddr << std::endl;
}

} // namespace dualserv
