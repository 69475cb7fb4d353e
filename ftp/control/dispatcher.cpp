// The dispatcher and the one way replies leave.
#include "ftp/control/command_line.h"
#include "ftp/control/dispatch_replies.h"
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/data/data_replies.h"

#include <algorithm>

namespace {

constexpr char PasswordKeyword[] = "PASS";

} // namespace

void TFtpServer::ClientCommand(TFtpCtrlSocket& Client, const char* CmdBuf, std::int32_t CmdLen) {
    TFtpString Line = RemoveTelnetControls({CmdBuf, static_cast<std::size_t>(CmdLen)});
    // SECURITY: a control character reaches no handler, name or reply: a CR would end a reply
    // line early, a NUL or a line break would end up inside a file name.
    if (HasControlCharacters(Line)) {
        SendAnswer(Client, ReplyControlCharacters);
        return;
    }
    try {
        auto [Keyword, Params] = SplitCommandLine(Line);
        if (CheckLogOptions(loProtocolDump)) {
            // SECURITY: a password never reaches the log.
            bool Secret = Keyword == PasswordKeyword;
            DebugLog(loProtocolDump,
                     Client.Name + " < " + Keyword + " " + (Secret ? TFtpString("****") : Params));
        }
        TFtpString Answer;
        TriggerClientCommand(Client, Keyword, Params, Answer);
        if (!Answer.empty()) {
            SendAnswer(Client, Answer); // the application took the command over
            return;
        }
        if (Keyword.empty()) {
            SendAnswer(Client, FormatReply(ReplyCommandNotUnderstood, {Params}));
            return;
        }
        const auto Item = std::ranges::find(CmdTable, Keyword, &TFtpSrvCommandTableItem::Keyword);
        if (Item == CmdTable.end()) {
            SendAnswer(Client, FormatReply(ReplyCommandNotUnderstood, {Keyword}));
            return;
        }
        // A copy: the handler may replace table entries.
        const TFtpSrvCommandTableItem Command = *Item;
        RunCommand(Client, Command, Keyword, Params, Answer);
        if (Client.AnswerDelayed)
            Client.AnswerDelayed = false;
        else
            SendAnswer(Client, Answer);
    } catch (const std::exception& Failure) {
        SendAnswer(Client, ReplyExceptionPrefix + TFtpString(Failure.what()));
    }
}

void TFtpServer::RunCommand(TFtpCtrlSocket& Client, const TFtpSrvCommandTableItem& Command,
                            TFtpString& Keyword, TFtpString& Params, TFtpString& Answer) {
    const TFtpCommandProperties& Rules = Command.Properties;
    if (Rules.NeedsLogin && Client.FtpState != ftpcReady) {
        Answer = ReplyNotLoggedIn;
        return;
    }
    if (Rules.RefusedAfterEpsvAll && Client.FTransfer.ExtendedPassiveOnly) {
        Answer = FormatReply(ReplyAfterEpsvAll, {Keyword});
        return;
    }
    if (Rules.TransferRunningReply && Client.FTransfer.Running()) {
        Answer = *Rules.TransferRunningReply;
        return;
    }
    if (Rules.Kind)
        Client.CommandKind = *Rules.Kind;
    if (auto Refusal = TlsPolicyRefusal(Client, Rules))
        Answer = *Refusal;
    else if (Rules.MissingArgumentReply && Params.empty())
        Answer = *Rules.MissingArgumentReply;
    else
        (this->*Command.Handler)(Client, Keyword, Params, Answer);
    if (Rules.StartsTransfer && !Client.FTransfer.Running())
        PassiveModeEpilogue(Client, Rules.Kind.value_or(ckRetr));
}

void TFtpServer::SendAnswer(TFtpCtrlSocket& Client, TFtpString Answer) {
    try {
        TriggerSendAnswer(Client, Answer);
        if (CheckLogOptions(loProtocolDump))
            DebugLog(loProtocolDump, Client.Name + " > " + Answer);
        Client.SendAnswerLine(Answer);
    } catch (...) {
        // A reply that cannot be sent changes nothing; the caller never sees it.
    }
}
