#include "app/read_only_guard.h"

#include "ftp/control/ftp_server.h"

namespace dualserv {
namespace {

constexpr const char* ReplyReadOnly = "550 Permission denied: the account is read-only.";

} // namespace

void TReadOnlyGuard::Install(TFtpServer& server) {
    const auto validate = [this](TFtpServer&, TFtpCtrlSocket& Client, const TFtpString&,
                                 bool& Allowed) { Validate(Client, Allowed); };
    const auto validatePath = [this](TFtpServer&, TFtpCtrlSocket& Client, TFtpString&,
                                     bool& Allowed) { Validate(Client, Allowed); };
    server.OnValidatePut = validatePath;
    server.OnValidateDele = validatePath;
    server.OnValidateRnFr = validatePath;
    server.OnValidateRnTo = validatePath;
    server.OnValidateRmd = validatePath;
    server.OnValidateMfmt = validatePath; // MFMT, and MDTM when it carries a time
    server.OnMakeDirectory = validate;
    // STOU makes its empty file before it asks whether it may; a read-only account is refused
    // before that.
    server.OnClientCommand = [this](TFtpServer&, TFtpCtrlSocket& Client, TFtpString& Keyword,
                                    TFtpString&, TFtpString& Answer) {
        if (Keyword == "STOU" && Client.FtpState == ftpcReady &&
            !accounts_.Get()->MayWrite(Client.UserName))
            Answer = ReplyReadOnly;
    };
}

void TReadOnlyGuard::Validate(const TFtpCtrlSocket& Client, bool& Allowed) {
    // SECURITY: a read-only account changes nothing, whatever the path rules allowed.
    if (accounts_.Get()->MayWrite(Client.UserName))
        return;
    Allowed = false;
    refusedSessions_.insert(Client.SessionId);
}

void TReadOnlyGuard::RewriteAnswer(const TFtpCtrlSocket& Client, TFtpString& Answer) {
    // The validation events run inside the command, so its reply is the session's next one.
    if (refusedSessions_.erase(Client.SessionId) != 0)
        Answer = ReplyReadOnly;
}

} // namespace dualserv
