// Session commands that need no file system: QUIT, NOOP, SYST, TYPE, STRU, MODE, OVER.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/login_replies.h"

#include <array>

void TFtpServer::CommandQUIT(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    Answer = ReplyGoodbye;
    // Handled after the dispatcher has sent the reply; the close waits until it has left.
    PostClientNotice(Client, &TFtpServer::CloseRequestNotice);
}

void TFtpServer::CommandNOOP(TFtpCtrlSocket&, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Answer = FormatReply(ReplyNoop, {Params});
}

void TFtpServer::CommandSYST(TFtpCtrlSocket&, TFtpString&, TFtpString&, TFtpString& Answer) {
    Answer = ReplySystem;
}

void TFtpServer::CommandTYPE(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    // Only this copy is trimmed and upper-cased; the replies echo Params as received, so "i"
    // selects binary and is answered "200 Type set to i."
    TFtpString Type = UpperCase(TrimBlanks(Params));
    // Leaves before BinaryMode is touched, so a refused type keeps the earlier one in force.
    if (Type != "A" && Type != "A N" && Type != "I") {
        Answer = FormatReply(ReplyTypeNotUnderstood, {Params});
        return;
    }
    Client.BinaryMode = Type == "I";
    Answer = FormatReply(ReplyTypeSet, {Params});
}

// Accepts any parameter and stores nothing; the reply says that it was ignored.
void TFtpServer::CommandSTRU(TFtpCtrlSocket&, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    Answer = FormatReply(ReplyStruIgnored, {Params});
}

void TFtpServer::CommandMODE(TFtpCtrlSocket&, TFtpString&, TFtpString& Params, TFtpString& Answer) {
    if (Params == "S" || Params == "s")
        Answer = ReplyModeOk;
    else
        Answer = ReplyModeNotSupported;
}

// Ends the session after an overlong command instead of looking for the start of the next one.
void TFtpServer::CommandOVER(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    Client.Shutdown(0);
    std::array<char, 1024> Discard;
    // Drops the pending input until Receive returns zero or less; the bytes are never looked at.
    while (Client.Receive(Discard.data(), Discard.size()) > 0) {
    }
    Answer = ReplyCommandTooLong;
    // Posted rather than closed here, so that the reply can go out first; CloseRequestNotice also
    // waits for unsent data.
    PostClientNotice(Client, &TFtpServer::CloseRequestNotice);
}
