// REST and RETR.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/path_rules.h"
#include "ftp/control/path_text.h"
#include "ftp/data/data_replies.h"
#include "ftp/data/transfer_arguments.h"

#include <string>

void TFtpServer::CommandREST(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    try {
        // The offset stays in the session for the transfer that follows; OpenUploadFile, for one,
        // seeks to it.
        Client.RestartOffset = ParseRestOffset(Params);
        Answer = FormatReply(ReplyRestOk, {std::to_string(Client.RestartOffset)});
    } catch (const std::exception& Failure) {
        Answer = FormatReply(ReplyRestSyntax, {Failure.what()});
        // Parsing may fail before the assignment above, so an offset accepted earlier is cleared
        // here and does not outlive a refused REST.
        Client.RestartOffset = 0;
    }
}

void TFtpServer::CommandRETR(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    try {
        Client.FileName = SlashesToBackslashes(Params);
        TFtpString Path = BuildFilePath(Client, Client.Directory(), Client.FileName);
        bool Allowed = IsPathAllowed(Client, Path, false);
        TriggerValidateGet(Client, Path, Allowed);
        if (!Allowed) {
            Answer = ReplyRetrRefused;
        } else {
            // Set only once the path is allowed: a refused RETR leaves the session's FilePath as
            // it was.
            Client.FilePath = Path;
            // Filled in before StartTransfer, so that an exception from it replaces the opening
            // reply with the failure reply.
            Answer = FormatReply(ReplyOpeningData, {Params});
            StartTransfer(Client, ckRetr);
        }
    } catch (const std::exception& Failure) {
        Answer = FormatReply(ReplyRetrFailed, {Failure.what()});
    }
}
