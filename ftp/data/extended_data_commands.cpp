// EPRT and EPSV: PORT and PASV for IPv4 and IPv6, under the same rules.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/data/data_replies.h"
#include "ftp/data/transfer_arguments.h"
#include "platform/net/socket_error.h"

#include <string>

namespace {

// The network number of the session's own connection.
int SessionNetwork(const TFtpCtrlSocket& Client) {
    return Client.PeerSockAddr.address().is_v4() ? NetworkIPv4 : NetworkIPv6;
}

// The reply names the network the session does use, so that the client can ask again with that
// one.
TFtpString NetworkNotSupported(const TFtpCtrlSocket& Client) {
    return FormatReply(ReplyNetworkNotSupported, {std::to_string(SessionNetwork(Client))});
}

} // namespace

void TFtpServer::CommandEPRT(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    try {
        const TEprtArgument Target = ParseEprtArgument(Params);
        // A well-formed argument with an unknown network gets its own reply; malformed text and a
        // target that SetActiveTarget turns down share ReplyEprtInvalid.
        if (Target.Network != NetworkIPv4 && Target.Network != NetworkIPv6) {
            Answer = NetworkNotSupported(Client);
            return;
        }
        Answer =
            SetActiveTarget(Client, Target.Address, Target.Port) ? ReplyEprtOk : ReplyEprtInvalid;
    } catch (const std::exception&) {
        Answer = ReplyEprtInvalid;
    }
}

void TFtpServer::CommandEPSV(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    // Left empty, it matches neither test below and goes straight to listening; 0 only sets the
    // promise and opens no port; another number must be the session's own network.
    std::optional<int> Network;
    try {
        Network = ParseEpsvArgument(TrimBlanks(Params));
    } catch (const std::exception&) {
        Answer = ReplyEpsvInvalid;
        return;
    }
    if (Network == 0) {
        // From now on only EPSV may set up a data connection (a NAT-friendly promise).
        Client.FTransfer.ExtendedPassiveOnly = true;
        Answer = ReplyEpsvAllOk;
        return;
    }
    // For example, NetworkIPv6 asked for on an IPv4 session is refused here, before any listener
    // is opened.
    if (Network && *Network != SessionNetwork(Client)) {
        Answer = NetworkNotSupported(Client);
        return;
    }
    // A second try block, because a failure to listen is answered with its reason, not as a bad
    // argument.
    try {
        const bool IPv6 = SessionNetwork(Client) == NetworkIPv6;
        // The wildcard address is of the session's own family, and the reply carries the port
        // alone: the client already knows the host.
        const auto Port = ListenForPassiveConnection(Client, IPv6 ? "::" : "0.0.0.0");
        Answer = FormatReply(ReplyEpsvOk, {std::to_string(Port)});
    } catch (const std::exception& Failure) {
        Answer = FormatReply(ReplyEpsvFailed, {Failure.what()});
    }
}
