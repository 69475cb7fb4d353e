// The session's data socket: making the connection (active or passive), its handler sets, the
// notices that start, end and abort it, and the steps common to the end of every connection.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/data/data_replies.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

bool IsDownloadKind(TFtpCommandKind Kind) {
    return Kind == ckRetr || Kind == ckList || Kind == ckNlst || Kind == ckMlsd;
}

bool IsUploadKind(TFtpCommandKind Kind) {
    return Kind == ckStor || Kind == ckAppe || Kind == ckStou;
}

// Any kind that moves no data selects the empty handler set.
constexpr TFtpCommandKind NoTransfer = ckNoop;

bool IsFromControlPeer(int Handle, const sockaddr_in& ControlPeer) {
    sockaddr_in Peer{};
    socklen_t Length = sizeof(Peer);
    return ::getpeername(Handle, reinterpret_cast<sockaddr*>(&Peer), &Length) == 0 &&
           Peer.sin_addr.s_addr == ControlPeer.sin_addr.s_addr;
}

} // namespace

void TFtpServer::InstallDataHandlers(TFtpCtrlSocket& Client, TFtpCommandKind Kind) {
    // A listening socket keeps its accept handler: the client may connect after the command.
    auto& Data = *Client.DataSocket;
    Data.OnSessionConnected = nullptr;
    Data.OnSessionClosed = nullptr;
    Data.OnDataAvailable = nullptr;
    Data.OnDataSent = nullptr;
    auto Bind = [this, &Client](void (TFtpServer::*Handler)(TFtpCtrlSocket&, TAsyncSocket&, int)) {
        return [this, &Client, Handler](TCustomAsyncSocket& Socket, int Error) {
            (this->*Handler)(Client, Socket, Error);
        };
    };
    if (IsDownloadKind(Kind)) {
        Data.OnSessionConnected = Bind(&TFtpServer::ClientRetrSessionConnected);
        Data.OnSessionClosed = Bind(&TFtpServer::ClientRetrSessionClosed);
        Data.OnDataSent = Bind(&TFtpServer::ClientRetrDataSent);
    } else if (IsUploadKind(Kind)) {
        Data.OnSessionConnected = Bind(&TFtpServer::ClientStorSessionConnected);
        Data.OnSessionClosed = Bind(&TFtpServer::ClientStorSessionClosed);
        Data.OnDataAvailable = Bind(&TFtpServer::ClientStorDataAvailable);
    }
}

void TFtpServer::PrepareRetrDataSocket(TFtpCtrlSocket& Client) {
    Client.TransferAborted = false;
    Client.DataEndPosted = false;
    Client.TransferError = MsgTransferOk;
    // RETR's connection may be made after other commands came in; listings make it at once.
    Client.TransferKind = IsDownloadKind(Client.CommandKind) ? Client.CommandKind : ckRetr;
    if (Client.PassiveMode) {
        PreparePassiveRetrDataSocket(Client);
        return;
    }
    Client.DataSocket->Close();
    InstallDataHandlers(Client, Client.TransferKind);
    ConnectActiveDataSocket(Client);
}

void TFtpServer::PrepareStorDataSocket(TFtpCtrlSocket& Client) {
    Client.TransferAborted = false;
    Client.TransferError = MsgTransferOk;
    Client.TransferKind = Client.CommandKind;
    if (Client.PassiveMode) {
        PreparePassiveStorDataSocket(Client);
        return;
    }
    InstallDataHandlers(Client, Client.TransferKind);
    ConnectActiveDataSocket(Client);
}

void TFtpServer::ConnectActiveDataSocket(TFtpCtrlSocket& Client) {
    auto& Data = *Client.DataSocket;
    Data.Proto = "tcp";
    Data.Addr = Client.DataAddr;
    Data.Port = Client.DataPort;
    Data.LingerOnOff = slLingerOff;
    Data.LingerTimeout = 0;
    // The connection leaves from port 20 of the address the client reached.
    Data.LocalAddr = Client.GetXAddr();
    Data.LocalPort = "ftp-data";
    Data.Connect();
}

void TFtpServer::PreparePassiveRetrDataSocket(TFtpCtrlSocket& Client) {
    InstallDataHandlers(Client, IsDownloadKind(Client.TransferKind) ? Client.TransferKind : ckRetr);
    StartPassiveTransfer(Client);
}

void TFtpServer::PreparePassiveStorDataSocket(TFtpCtrlSocket& Client) {
    InstallDataHandlers(Client, IsUploadKind(Client.TransferKind) ? Client.TransferKind : ckStor);
    StartPassiveTransfer(Client);
}

void TFtpServer::StartPassiveTransfer(TFtpCtrlSocket& Client) {
    auto& Data = *Client.DataSocket;
    if (!Client.PassiveConnected) {
        Client.PassiveStartPending = true;
        return;
    }
    Data.ResumeReceive();
    if (Data.OnSessionConnected)
        Data.OnSessionConnected(Data, 0);
}

void TFtpServer::ClientPassiveSessionAvailable(TFtpCtrlSocket& Client, int) {
    auto& Data = *Client.DataSocket;
    int Handle = Data.Accept();
    // SECURITY: only the session's own client may take its data connection; anyone else could
    // read another user's download or write into their upload. The listener keeps waiting.
    if (!IsFromControlPeer(Handle, Client.PeerSockAddr)) {
        ::close(Handle);
        return;
    }
    Data.OnSessionClosed = nullptr;
    Data.Close();
    // The handlers follow the transfer command that is waiting, whatever came after it. Without
    // one, the connection waits, its input left with the system until the command arrives.
    InstallDataHandlers(Client, Client.PassiveStartPending ? Client.TransferKind : NoTransfer);
    Data.LingerOnOff = slLingerOff;
    Data.LingerTimeout = 0;
    Data.Dup(Handle);
    Client.PassiveConnected = true;
    if (!Client.PassiveStartPending) {
        Data.PauseReceive();
        // Ended by ABOR, PASV or PORT before any transfer: the session leaves passive mode.
        Data.OnSessionClosed = [this, &Client](TCustomAsyncSocket&, int) {
            EndDataConnection(Client);
        };
    } else if (Data.OnSessionConnected)
        Data.OnSessionConnected(Data, 0);
}

void TFtpServer::PassiveModeEpilogue(TFtpCtrlSocket& Client, TFtpCommandKind Kind,
                                     const TFtpString& Answer) {
    if (!Client.PassiveMode || Answer.starts_with("15"))
        return;
    Client.TransferError.clear();
    Client.TransferAborted = true;
    Client.TransferKind = Kind;
    if (IsUploadKind(Kind))
        PreparePassiveStorDataSocket(Client);
    else
        PreparePassiveRetrDataSocket(Client);
}

void TFtpServer::EndDataConnection(TFtpCtrlSocket& Client) {
    if (Client.PassiveMode)
        FreeCurrentPasvPort(Client);
    Client.DataSessionActive = false;
    Client.PassiveStartPending = false;
    Client.PassiveConnected = false;
    Client.RestartOffset = 0;
    Client.DataPort = "ftp-data";
    std::vector<char>().swap(Client.DataBuf);
}

void TFtpServer::AbortTransfer(TFtpCtrlSocket& Client, const TFtpString& Reason) {
    Client.TransferAborted = true;
    Client.TransferError = Reason;
    PostClientNotice(Client, &TFtpServer::AbortTransferNotice);
}

void TFtpServer::StartSendData(TFtpCtrlSocket& Client) {
    PostClientNotice(Client, &TFtpServer::StartSendNotice);
}

void TFtpServer::StartSendNotice(TFtpCtrlSocket& Client) {
    try {
        PrepareRetrDataSocket(Client);
    } catch (const std::exception& Failure) {
        // After the 150 reply: the failure is this transfer's one completion reply.
        SendAnswer(Client, FormatReply(ReplyRetrFailed, {Failure.what()}));
    }
}

void TFtpServer::AbortTransferNotice(TFtpCtrlSocket& Client) {
    if (Client.PassiveMode)
        FreeCurrentPasvPort(Client);
    Client.DataSocket->Shutdown(2);
    Client.DataSocket->Close();
}

void TFtpServer::CloseDataNotice(TFtpCtrlSocket& Client) {
    if (Client.PassiveMode)
        FreeCurrentPasvPort(Client);
    Client.DataSocket->Shutdown(1);
}
