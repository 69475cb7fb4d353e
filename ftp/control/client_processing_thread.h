#pragma once

#include "ftp/control/ftp_types.h"

#include <cstdint>
#include <stop_token>

class TFtpCtrlSocket;

// A command's background work for one session (the MD5 digest). The worker itself runs through
// TFtpServer::RunWorker; this record holds what it works on and how to ask it to stop. The
// worker reads only its own fields and never touches ClientSession, which the completion looks
// up among the live sessions by ClientSessionId.
struct TClientProcessingThread {
    TFtpCtrlSocket* ClientSession = nullptr;
    std::uint32_t ClientSessionId = 0;
    TFtpString Keyword;
    TFtpString Params;
    TFtpString FilePath;
    TFtpString ResultText;
    std::stop_source Stop; // the stop request that the worker's body polls
};
