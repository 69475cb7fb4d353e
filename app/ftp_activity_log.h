#pragma once

#include "app/transfer_log_file.h"
#include "ftp/control/ftp_types.h"
#include "platform/fs/drive_map.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>

class TFtpServer;
class TFtpCtrlSocket;

namespace dualserv {

// What the FTP server's users did that an administrator wants to see: one transfer log line per
// finished or failed upload and download (RETR, STOR, APPE, STOU; not listings), and one line on
// `errors` (standard error) per failed login. Engine thread only, but for Reopen.
class TFtpActivityLog {
public:
    TFtpActivityLog(const fs::DriveMap& drives, std::ostream& errors)
        : drives_(drives), errors_(errors) {}

    void Install(TFtpServer& server);
    // Part of the server's OnAnswerToClient: a refused password is reported.
    void NoteAnswer(const TFtpCtrlSocket& Client, const TFtpString& Answer);
    // Moves the transfer log to `file` (the same name after a rotation); empty: none. Raises
    // ETransferLogFile, and then the log stays where it was.
    void Reopen(const std::filesystem::path& file) { file_.Reopen(file); }

private:
    void TransferStarted(const TFtpCtrlSocket& Client);
    void TransferEnded(const TFtpCtrlSocket& Client, bool Incoming, std::uint16_t Error);
    std::string HostPath(const TFtpString& physicalPath) const;

    fs::DriveMap drives_;
    std::ostream& errors_;
    TTransferLogFile file_;
    std::map<std::uint32_t, std::chrono::steady_clock::time_point> started_; // by session
};

} // namespace dualserv
