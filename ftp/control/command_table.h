#pragma once

#include "ftp/control/ftp_types.h"

#include <optional>

// What the dispatcher checks before it calls a command's handler, in this order, and what it
// does after; handlers keep only their own work.
struct TFtpCommandProperties {
    // Else "530 Please login with USER and PASS.".
    bool NeedsLogin = true;
    // Refused with this reply while a transfer runs (the running one keeps its stream and reply).
    std::optional<TFtpString> TransferRunningReply;
    // Recorded as the session's CommandKind.
    std::optional<TFtpCommandKind> Kind;
    // Answered with this reply when the argument is empty.
    std::optional<TFtpString> MissingArgumentReply;
    // Sets up a data connection another way than EPSV: refused after EPSV ALL.
    bool RefusedAfterEpsvAll = false;
    // A transfer command (Kind says which): when it starts no transfer in passive mode, the
    // passive-mode epilogue takes the client's data connection and closes it without a reply.
    bool StartsTransfer = false;
};
