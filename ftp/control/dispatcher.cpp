// The command table, the dispatcher and the one way replies leave.
#include "ftp/control/command_line.h"
#include "ftp/control/dispatch_replies.h"
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"

namespace {

constexpr char PasswordKeyword[] = "PASS";

} // namespace

void TFtpServer::BuildCommandTable() {
    CmdTable.reserve(CommandTableSize);
    AddCommand("PORT", &TFtpServer::CommandPORT);
    AddCommand("STOR", &TFtpServer::CommandSTOR);
    AddCommand("RETR", &TFtpServer::CommandRETR);
    AddCommand("CWD", &TFtpServer::CommandCWD);
    AddCommand("XPWD", &TFtpServer::CommandXPWD);
    AddCommand("PWD", &TFtpServer::CommandPWD);
    AddCommand("USER", &TFtpServer::CommandUSER);
    AddCommand("PASS", &TFtpServer::CommandPASS);
    AddCommand("LIST", &TFtpServer::CommandLIST);
    AddCommand("NLST", &TFtpServer::CommandNLST);
    AddCommand("TYPE", &TFtpServer::CommandTYPE);
    AddCommand("SYST", &TFtpServer::CommandSYST);
    AddCommand("QUIT", &TFtpServer::CommandQUIT);
    AddCommand("DELE", &TFtpServer::CommandDELE);
    AddCommand("SIZE", &TFtpServer::CommandSIZE);
    AddCommand("REST", &TFtpServer::CommandREST);
    AddCommand("RNFR", &TFtpServer::CommandRNFR);
    AddCommand("RNTO", &TFtpServer::CommandRNTO);
    AddCommand("MKD", &TFtpServer::CommandMKD);
    AddCommand("RMD", &TFtpServer::CommandRMD);
    AddCommand("ABOR", &TFtpServer::CommandABOR);
    AddCommand("PASV", &TFtpServer::CommandPASV);
    AddCommand("NOOP", &TFtpServer::CommandNOOP);
    AddCommand("CDUP", &TFtpServer::CommandCDUP);
    AddCommand("APPE", &TFtpServer::CommandAPPE);
    AddCommand("STRU", &TFtpServer::CommandSTRU);
    AddCommand("XMKD", &TFtpServer::CommandMKD);
    AddCommand("XRMD", &TFtpServer::CommandRMD);
    AddCommand("MDTM", &TFtpServer::CommandMDTM);
    AddCommand("MODE", &TFtpServer::CommandMODE);
    AddCommand("OVER", &TFtpServer::CommandOVER);
    AddCommand("STOU", &TFtpServer::CommandSTOU);
    AddCommand("FEAT", &TFtpServer::CommandFEAT);
    AddCommand("MLST", &TFtpServer::CommandMLST);
    AddCommand("MLSD", &TFtpServer::CommandMLSD);
    AddCommand("MFMT", &TFtpServer::CommandMDTM);
    AddCommand("MD5", &TFtpServer::CommandMD5);
}

void TFtpServer::AddCommand(const TFtpString& Keyword, TFtpSrvCommandProc Handler) {
    if (CmdTable.size() >= CommandTableSize)
        throw FtpServerException("Too many command");
    CmdTable.push_back({Keyword, Handler});
}

void TFtpServer::ClientCommand(TFtpCtrlSocket& Client, const char* CmdBuf, std::int32_t CmdLen) {
    TFtpString Line = RemoveTelnetControls({CmdBuf, static_cast<std::size_t>(CmdLen)});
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
        for (const auto& Item : CmdTable) {
            if (Item.Keyword != Keyword)
                continue;
            (this->*Item.Handler)(Client, Keyword, Params, Answer);
            if (Client.AnswerDelayed)
                Client.AnswerDelayed = false;
            else
                SendAnswer(Client, Answer);
            return;
        }
        SendAnswer(Client, FormatReply(ReplyCommandNotUnderstood, {Keyword}));
    } catch (const std::exception& Failure) {
        SendAnswer(Client, ReplyExceptionPrefix + TFtpString(Failure.what()));
    }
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
