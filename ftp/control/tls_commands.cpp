// TLS on the control connection (RFC 4217): AUTH, PBSZ, PROT, CCC, the TLS policy's refusals,
// and the handshake of a session.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/tls_replies.h"
#include "platform/tls/server_context.h"
#include "platform/tls/tls_errors.h"

#include <array>
#include <openssl/rand.h>

namespace {

constexpr std::size_t TlsSessionTagBytes = 16;

// SECURITY: unguessable, so that no other session's data connection can claim this one's tag.
std::string NewTlsSessionTag() {
    std::array<unsigned char, TlsSessionTagBytes> Bytes{};
    if (RAND_bytes(Bytes.data(), static_cast<int>(Bytes.size())) != 1)
        throw dualserv::tls::ETlsError("no random bytes for a TLS session tag");
    static constexpr char Hex[] = "0123456789abcdef";
    std::string Tag;
    for (unsigned char Byte : Bytes) {
        Tag += Hex[Byte >> 4];
        Tag += Hex[Byte & 0x0F];
    }
    return Tag;
}

} // namespace

void TFtpServer::StartControlTls(TFtpCtrlSocket& Client) {
    Client.TlsSessionTag = NewTlsSessionTag();
    TCustomAsyncSocket::TTlsStart How;
    How.ResumptionTag = Client.TlsSessionTag;
    Client.OnTlsHandshakeDone = [this, &Client](TCustomAsyncSocket&, int Error) {
        if (Error != 0 && CheckLogOptions(loProtocolDump))
            DebugLog(loProtocolDump,
                     Client.Name + " TLS handshake failed: " + Client.TlsFailureReason());
        if (Error == 0 && ImplicitTls) {
            Client.StartConnection(); // the banner comes once the connection is protected
            ScheduleSessionTimer(Client);
        }
    };
    Client.StartTls(*TlsContext, How);
}

void TFtpServer::CommandAUTH(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    if (!TlsOffered()) {
        Answer = ReplyTlsNotAvailable;
        return;
    }
    if (Client.TlsActive()) {
        Answer = ReplyAuthAgain;
        return;
    }
    const TFtpString Mechanism = UpperCase(TrimBlanks(Params));
    if (Mechanism != "TLS" && Mechanism != "SSL") {
        Answer = FormatReply(ReplyAuthMechanism, {Mechanism});
        return;
    }
    // A new security context starts a new login (RFC 4217, 4): USER must follow.
    Client.FtpState = ftpcWaitingUserCode;
    Client.UserName.clear();
    Client.PbszReceived = false;
    Client.ProtectData = false;
    Client.DropLinesAfterCurrent();
    Client.AnswerDelayed = true;
    SendAnswer(Client, FormatReply(ReplyAuthOk, {Mechanism}));
    try {
        StartControlTls(Client);
    } catch (const dualserv::tls::ETlsError&) {
        PostClientNotice(Client, &TFtpServer::CloseRequestNotice); // it cannot go on in the clear
    }
}

void TFtpServer::CommandPBSZ(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    if (!Client.TlsEstablished())
        Answer = ReplyPbszBeforeAuth;
    else if (TrimBlanks(Params).empty())
        Answer = ReplyPbszMissing;
    else {
        Client.PbszReceived = true; // a stream protocol: any size asked for is 0
        Answer = ReplyPbszOk;
    }
}

void TFtpServer::CommandPROT(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    if (!Client.TlsEstablished() || !Client.PbszReceived) {
        Answer = ReplyProtBeforePbsz;
        return;
    }
    const TFtpString Level = UpperCase(TrimBlanks(Params));
    if (Level == "P" || Level == "C") {
        Client.ProtectData = Level == "P";
        Answer = FormatReply(ReplyProtOk, {Level});
    } else if (Level == "S" || Level == "E")
        Answer = FormatReply(ReplyProtNotSupported, {Level});
    else
        Answer = FormatReply(ReplyProtUnknown, {Level});
}

void TFtpServer::CommandCCC(TFtpCtrlSocket&, TFtpString&, TFtpString&, TFtpString& Answer) {
    // SECURITY: commands after CCC would travel in the clear, open to tampering.
    Answer = ReplyCccRefused;
}

std::optional<TFtpString> TFtpServer::TlsPolicyRefusal(const TFtpCtrlSocket& Client,
                                                       const TFtpCommandProperties& Rules) const {
    if (TlsPolicy != ftlsRequired || !TlsContext)
        return std::nullopt;
    // SECURITY: the password and the data go nowhere in the clear.
    if (Rules.Kind == ckUser && !Client.TlsActive())
        return TFtpString(ReplyTlsRequiredForUser);
    if (Rules.StartsTransfer && !Client.ProtectData)
        return TFtpString(ReplyProtPRequired);
    return std::nullopt;
}
