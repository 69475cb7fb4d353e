// REST and RETR.
#include "ftp/control/dispatch_replies.h"
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/path_rules.h"
#include "ftp/control/path_text.h"
#include "ftp/data/data_replies.h"
#include "ftp/data/data_stream.h"
#include "ftp/data/transfer_arguments.h"

#include <string>

void TFtpServer::CommandREST(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    if (Client.FtpState != ftpcReady) {
        Answer = ReplyNotLoggedIn;
        return;
    }
    Client.CommandKind = ckRest;
    try {
        Client.RestartOffset = ParseRestOffset(Params);
        Answer = FormatReply(ReplyRestOk, {std::to_string(Client.RestartOffset)});
    } catch (const std::exception& Failure) {
        Answer = FormatReply(ReplyRestSyntax, {Failure.what()});
        Client.RestartOffset = 0;
    }
}

void TFtpServer::CommandRETR(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    if (Client.FtpState != ftpcReady) {
        Answer = ReplyNotLoggedIn;
        return;
    }
    if (Client.DataSessionActive) {
        // The running transfer keeps its stream and its reply.
        Answer = FormatReply(ReplyRetrFailed, {MsgTransferRunning});
        return;
    }
    Client.CommandKind = ckRetr;
    // A stream left from an earlier command must not be sent in place of this file.
    ReleaseOwnedDataStream(Client);
    try {
        Client.FileName = SlashesToBackslashes(Params);
        TFtpString Path = BuildFilePath(Client, Client.Directory(), Client.FileName);
        bool Allowed = IsPathAllowed(Client, Path, false);
        TriggerValidateGet(Client, Path, Allowed);
        if (!Allowed) {
            Answer = ReplyRetrRefused;
        } else {
            Client.FilePath = Path;
            Answer = FormatReply(ReplyOpeningData, {Params});
            bool DelayedSend = false;
            TriggerGetProcessing(Client, DelayedSend);
            if (!DelayedSend)
                StartSendData(Client);
        }
    } catch (const std::exception& Failure) {
        Answer = FormatReply(ReplyRetrFailed, {Failure.what()});
    }
    PassiveModeEpilogue(Client, ckRetr, Answer);
}
