// Accepting sessions and ending them.
#include "ftp/control/ftp_server.h"
#include "platform/net/socket_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

constexpr char TooManyUsersBanner[] = "421 Too many users connected.";
constexpr char TooManyFromAddressBanner[] = "421 Too many connections from your address.";

TFtpString SessionIdentity(std::uint32_t SessionId) {
    char Text[9];
    std::snprintf(Text, sizeof(Text), "%08X", SessionId);
    return Text;
}

} // namespace

void TFtpServer::ServerSessionAvailable(int Error) {
    if (Error != 0)
        throw FtpServerException("Session Available Error - " + SocketErrorDesc(Error));
    int Handle = ServerSock->Accept();
    ++ClientCounter;
    auto NewSession = std::make_unique<TFtpCtrlSocket>(IoContext());
    auto& Session = *NewSession;
    auto Number = std::to_string(ClientCounter);
    Session.Name = "ClientSock" + Number;
    Session.DataSocket->Name = "DataSock" + Number;
    Session.SessionId = ClientCounter;
    Session.Banner = Banner;
    Session.OnBgException = [this](TCustomAsyncSocket&, std::exception_ptr Failure) {
        HandleBackgroundException(Failure);
    };
    Session.DataSocket->OnBgException = Session.OnBgException;
    // Attached before it is listed: a session whose socket cannot be attached never counts.
    Session.SetHSocket(Handle);
    ClientList.push_back(std::move(NewSession));
    Session.OnCommand = [this](TFtpCtrlSocket& Client, const char* CmdBuf, std::int32_t CmdLen) {
        ClientCommand(Client, CmdBuf, CmdLen);
        ScheduleSessionTimer(Client); // PASV, or a transfer's end, may bring a timeout nearer
    };
    Session.OnSessionClosed = [this, &Session](TCustomAsyncSocket&, int) {
        ClientSessionClosed(Session);
    };
    Session.OnDataSent = [this, &Session](TCustomAsyncSocket&, int SentError) {
        ClientDataSent(Session, SentError);
    };
    Session.Logger = Logger();
    Session.DataSocket->Logger = Logger();
    if (Options.contains(ftpsCdupHome))
        Session.Options.insert(ftpcoCdupHome);
    if (Options.contains(ftpsCwdCheck))
        Session.Options.insert(ftpcoCwdCheck);
    if (Options.contains(ftpsHidePhysicalPath))
        Session.Options.insert(ftpcoHidePhysicalPath);
    if (CheckLogOptions(loProtocolDump))
        DebugLog(loProtocolDump, SessionIdentity(Session.SessionId) + " Client connected - " +
                                     Session.PeerAddr + " " + std::to_string(Handle));

    TriggerClientConnect(Session, 0);
    if (!IsClient(&Session) || Session.State() != ssConnected)
        return; // the handler closed it: no greeting
    if (auto Refusal = ConnectionLimitReply(Session)) {
        Session.Banner = *Refusal;
        Session.StartConnection();
        Session.Close();
        return;
    }
    if (ImplicitTls && TlsContext) {
        // Implicit FTPS: protected from the first byte, data connections too (PROT P).
        Session.PbszReceived = Session.ProtectData = true;
        Session.ConnectedAt = Session.LastCommandAt = std::chrono::steady_clock::now();
        try {
            StartControlTls(Session); // the banner follows the handshake
        } catch (const std::exception&) {
            Session.Close();
            return;
        }
    } else
        Session.StartConnection();
    ScheduleSessionTimer(Session); // the login timeout also bounds the handshake
}

std::optional<TFtpString> TFtpServer::ConnectionLimitReply(const TFtpCtrlSocket& Session) const {
    // Sessions refused before are closed and no longer count, though still listed until their
    // close notice has run.
    int Connected = 0;
    int FromAddress = 0;
    for (const auto& Other : ClientList) {
        if (Other->State() != ssConnected)
            continue;
        ++Connected;
        if (Other->PeerSockAddr.address() == Session.PeerSockAddr.address())
            ++FromAddress;
    }
    // SECURITY: one client, or many, cannot take every session the server has.
    if (MaxClients > 0 && Connected > MaxClients)
        return TFtpString(TooManyUsersBanner);
    if (MaxPerIp > 0 && FromAddress > MaxPerIp)
        return TFtpString(TooManyFromAddressBanner);
    return std::nullopt;
}

void TFtpServer::ClientSessionClosed(TFtpCtrlSocket& Client) {
    PostClientNotice(Client, &TFtpServer::ClientClosedNotice);
}

void TFtpServer::ClientClosedNotice(TFtpCtrlSocket& Client) {
    auto Found = std::find_if(ClientList.begin(), ClientList.end(),
                              [&Client](const auto& Session) { return Session.get() == &Client; });
    std::unique_ptr<TFtpCtrlSocket> Session = std::move(*Found);
    ClientList.erase(Found);
    // Whatever fails below, the session is freed with Session.
    if (Session->DataSessionActive() && Session->DataSocket->OnSessionClosed)
        Session->DataSocket->OnSessionClosed(*Session->DataSocket, ENOTCONN);
    LeavePassiveMode(*Session);
    TriggerClientDisconnect(*Session, 0);
}

void TFtpServer::CloseRequestNotice(TFtpCtrlSocket& Client) {
    if (Client.AllSent())
        Client.Close();
    else
        Client.CloseRequested = true;
}

void TFtpServer::ClientDataSent(TFtpCtrlSocket& Client, int) {
    if (!Client.CloseRequested)
        return;
    Client.CloseRequested = false;
    PostClientNotice(Client, &TFtpServer::CloseRequestNotice);
}
