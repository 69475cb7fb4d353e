// The command table: every keyword, its handler and the properties the dispatcher checks.
#include "ftp/control/directory_replies.h"
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/login_replies.h"
#include "ftp/data/data_replies.h"
#include "ftp/files/file_command_replies.h"
#include "ftp/files/listing_replies.h"
#include "ftp/files/opts_replies.h"

#include <algorithm>

namespace {

using TProps = TFtpCommandProperties;

// The base for the other helpers: the defaults of the structure already demand a login, so only
// the kind is set. Without a kind the row has nothing to record as the session's CommandKind.
TProps LoggedIn(std::optional<TFtpCommandKind> Kind = std::nullopt) {
    TProps Properties;
    Properties.Kind = Kind;
    return Properties;
}

// For commands that must work before a login, such as USER and QUIT.
TProps Open(std::optional<TFtpCommandKind> Kind = std::nullopt) {
    TProps Properties = LoggedIn(Kind);
    Properties.NeedsLogin = false;
    return Properties;
}

TProps WithArgument(std::optional<TFtpCommandKind> Kind, const char* MissingArgumentReply) {
    TProps Properties = LoggedIn(Kind);
    Properties.MissingArgumentReply = MissingArgumentReply;
    return Properties;
}

// PORT, PASV and EPRT: no longer once EPSV ALL has been given.
TProps DataSetup(std::optional<TFtpCommandKind> Kind = std::nullopt) {
    TProps Properties = LoggedIn(Kind);
    Properties.RefusedAfterEpsvAll = true;
    return Properties;
}

// The reply arrives as finished text, formatted once while the table is built. StartsTransfer and
// the running reply are set together, so a row made here both refuses a second transfer and gets
// the passive-mode epilogue.
TProps Transfer(TFtpCommandKind Kind, TFtpString TransferRunningReply) {
    TProps Properties = LoggedIn(Kind);
    Properties.TransferRunningReply = std::move(TransferRunningReply);
    Properties.StartsTransfer = true;
    return Properties;
}

} // namespace

// Fills the table with one row per keyword. Several keywords may share a handler, and their rows
// then differ at most in keyword and properties. A new command needs the helper that matches its
// checks, because handlers rely on the dispatcher having made them.
void TFtpServer::BuildCommandTable() {
    // LIST, NLST and MLSD refuse with the same text while a transfer runs.
    const TFtpString ListingRunning = FormatReply(ReplyListingFailed, {ErrorTransferRunning});
    // STOR needs both a running reply and a missing-argument reply, which no single helper sets,
    // so its row is completed here. RETR and APPE have no missing-argument reply, so an empty
    // argument reaches their handlers.
    TProps Stor = Transfer(ckStor, FormatReply(ReplyStorFailed, {MsgTransferRunning}));
    Stor.MissingArgumentReply = FormatReply(ReplyStorFailed, {MsgFileNameMissing});

    AddCommand("PORT", &TFtpServer::CommandPORT, DataSetup(ckPort));
    AddCommand("STOR", &TFtpServer::CommandSTOR, Stor);
    AddCommand("RETR", &TFtpServer::CommandRETR,
               Transfer(ckRetr, FormatReply(ReplyRetrFailed, {MsgTransferRunning})));
    AddCommand("CWD", &TFtpServer::CommandCWD, LoggedIn(ckCwd));
    AddCommand("XPWD", &TFtpServer::CommandXPWD, LoggedIn(ckXpwd));
    AddCommand("PWD", &TFtpServer::CommandPWD, LoggedIn(ckPwd));
    AddCommand("USER", &TFtpServer::CommandUSER, Open(ckUser));
    AddCommand("PASS", &TFtpServer::CommandPASS, Open(ckPass)); // checks its own login state
    AddCommand("LIST", &TFtpServer::CommandLIST, Transfer(ckList, ListingRunning));
    AddCommand("NLST", &TFtpServer::CommandNLST, Transfer(ckNlst, ListingRunning));
    AddCommand("TYPE", &TFtpServer::CommandTYPE, LoggedIn(ckType));
    AddCommand("SYST", &TFtpServer::CommandSYST, LoggedIn(ckSyst));
    AddCommand("QUIT", &TFtpServer::CommandQUIT, Open(ckQuit));
    AddCommand("DELE", &TFtpServer::CommandDELE, WithArgument(ckDele, ReplyFileSyntaxError));
    AddCommand("SIZE", &TFtpServer::CommandSIZE, WithArgument(ckSize, ReplyFileSyntaxError));
    AddCommand("REST", &TFtpServer::CommandREST, LoggedIn(ckRest));
    AddCommand("RNFR", &TFtpServer::CommandRNFR, WithArgument(ckRnfr, ReplyFileSyntaxError));
    AddCommand("RNTO", &TFtpServer::CommandRNTO, WithArgument(ckRnto, ReplyFileSyntaxError));
    AddCommand("MKD", &TFtpServer::CommandMKD, WithArgument(ckMkd, ReplySyntaxErrorInParameter));
    AddCommand("RMD", &TFtpServer::CommandRMD, WithArgument(ckRmd, ReplySyntaxErrorInParameter));
    // Has no running reply, so the table lets it through while a transfer is in progress, which is
    // when a client needs it.
    AddCommand("ABOR", &TFtpServer::CommandABOR, Open());
    AddCommand("PASV", &TFtpServer::CommandPASV, DataSetup());
    // Records the same kind as PORT, so code that looks at CommandKind alone cannot tell the two
    // apart.
    AddCommand("EPRT", &TFtpServer::CommandEPRT, DataSetup(ckPort));
    // Not a DataSetup row: EPSV is the one method that stays allowed after EPSV ALL.
    AddCommand("EPSV", &TFtpServer::CommandEPSV, LoggedIn());
    AddCommand("NOOP", &TFtpServer::CommandNOOP, Open(ckNoop));
    AddCommand("CDUP", &TFtpServer::CommandCDUP, LoggedIn(ckCdup));
    AddCommand("APPE", &TFtpServer::CommandAPPE, Transfer(ckAppe, ReplyAppeFailed));
    AddCommand("STRU", &TFtpServer::CommandSTRU, Open(ckStru));
    // XMKD and XRMD are second names for MKD and RMD, with the same handlers and properties; a
    // change to one row of a pair belongs in the other too.
    AddCommand("XMKD", &TFtpServer::CommandMKD, WithArgument(ckMkd, ReplySyntaxErrorInParameter));
    AddCommand("XRMD", &TFtpServer::CommandRMD, WithArgument(ckRmd, ReplySyntaxErrorInParameter));
    AddCommand("MDTM", &TFtpServer::CommandMDTM, WithArgument(ckMdtm, ReplyMdtmSyntaxError));
    AddCommand("MODE", &TFtpServer::CommandMODE,
               WithArgument(std::nullopt, ReplyModeMissingArgument));
    AddCommand("OVER", &TFtpServer::CommandOVER, Open());
    AddCommand("STOU", &TFtpServer::CommandSTOU,
               Transfer(ckStou, FormatReply(ReplyStouFailed, {MsgTransferRunning})));
    AddCommand("FEAT", &TFtpServer::CommandFEAT, LoggedIn(ckFeat));
    // Unlike MLSD, MLST answers on the control connection, so it is no transfer row and is not
    // refused while one runs.
    AddCommand("MLST", &TFtpServer::CommandMLST, LoggedIn(ckMlst));
    AddCommand("MLSD", &TFtpServer::CommandMLSD, Transfer(ckMlsd, ListingRunning));
    // Shares the MDTM handler and syntax reply; the recorded kind, ckMfmt instead of ckMdtm, is
    // the property that differs.
    AddCommand("MFMT", &TFtpServer::CommandMDTM, WithArgument(ckMfmt, ReplyMdtmSyntaxError));
    AddCommand("MD5", &TFtpServer::CommandMD5, LoggedIn(ckMd5));
    AddCommand("OPTS", &TFtpServer::CommandOPTS, WithArgument(std::nullopt, ReplyOptsMissing));
    // AUTH, PBSZ and PROT are open before login so that a client can set up TLS before it sends
    // its name and password.
    AddCommand("AUTH", &TFtpServer::CommandAUTH, Open());
    AddCommand("PBSZ", &TFtpServer::CommandPBSZ, Open());
    AddCommand("PROT", &TFtpServer::CommandPROT, Open());
    AddCommand("CCC", &TFtpServer::CommandCCC, Open());
}

// Registers a keyword, or replaces its row if it is already there, so each keyword has one row.
// Keywords are compared exactly and have to be given in upper case, the form SplitCommandLine
// produces. On replacement the new properties take over completely: a second call for "STOR"
// without a running reply would lose the earlier one.
void TFtpServer::AddCommand(const TFtpString& Keyword, TFtpSrvCommandProc Handler,
                            TFtpCommandProperties Properties) {
    auto Found = std::find_if(CmdTable.begin(), CmdTable.end(),
                              [&Keyword](const auto& Item) { return Item.Keyword == Keyword; });
    if (Found != CmdTable.end()) {
        Found->Handler = Handler;
        Found->Properties = std::move(Properties);
        return;
    }
    CmdTable.push_back({Keyword, Handler, std::move(Properties)});
}
