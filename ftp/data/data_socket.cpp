// The session's data socket: making the connection (active or passive), its handler sets, the
// notices that start, end and abort it, and the steps common to the end of every connection.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/data/data_replies.h"
#include "platform/net/socket_address.h"

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool IsFromControlPeer(int Handle, const asio::ip::address& ControlPeer) {
    sockaddr_storage Peer{};
    socklen_t Length = sizeof(Peer);
    if (::getpeername(Handle, reinterpret_cast<sockaddr*>(&Peer), &Length) != 0)
        return false;
    asio::ip::tcp::endpoint Endpoint;
    std::memcpy(Endpoint.data(), &Peer, Length);
    Endpoint.resize(Length);
    // The same client may reach the data port over IPv4 and the control port as IPv4-mapped.
    return Unmapped(Endpoint.address()) == ControlPeer;
}

} // namespace

void TFtpServer::InstallDataHandlers(TFtpCtrlSocket& Client, TTransferDirection Direction) {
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
    if (Direction == TTransferDirection::tdUpload) {
        Data.OnSessionConnected = Bind(&TFtpServer::ClientStorSessionConnected);
        Data.OnSessionClosed = Bind(&TFtpServer::ClientStorSessionClosed);
        Data.OnDataAvailable = Bind(&TFtpServer::ClientStorDataAvailable);
    } else if (Direction != TTransferDirection::tdNone) {
        Data.OnSessionConnected = Bind(&TFtpServer::ClientRetrSessionConnected);
        Data.OnSessionClosed = Bind(&TFtpServer::ClientRetrSessionClosed);
        Data.OnDataSent = Bind(&TFtpServer::ClientRetrDataSent);
    }
}

void TFtpServer::StartTransfer(TFtpCtrlSocket& Client, TFtpCommandKind Kind) {
    Client.FTransfer.Begin(Kind);
    try {
        if (Kind != ckRetr) {
            MakeDataConnection(Client);
            return;
        }
        // The file's connection is made later, by the start-send notice, or by the application
        // that asked for a delayed send.
        bool DelayedSend = false;
        TriggerGetProcessing(Client, DelayedSend);
        if (!DelayedSend)
            StartSendData(Client);
    } catch (...) {
        Client.FTransfer.Finish(); // refused after all: nothing runs
        throw;
    }
}

void TFtpServer::MakeDataConnection(TFtpCtrlSocket& Client) {
    auto& Transfer = Client.FTransfer;
    if (Transfer.Passive) {
        InstallDataHandlers(Client, Transfer.Direction());
        AwaitPassiveConnection(Client);
        return;
    }
    if (Transfer.Direction() != TTransferDirection::tdUpload)
        Client.DataSocket->Close();
    InstallDataHandlers(Client, Transfer.Direction());
    Transfer.StartConnecting();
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

void TFtpServer::AwaitPassiveConnection(TFtpCtrlSocket& Client) {
    auto& Data = *Client.DataSocket;
    if (!Client.FTransfer.PassiveConnected) {
        Client.FTransfer.AwaitClient();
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
    if (!IsFromControlPeer(Handle, Client.PeerSockAddr.address())) {
        ::close(Handle);
        return;
    }
    auto& Transfer = Client.FTransfer;
    if (Transfer.Phase() == TTransferPhase::tpAbandoned) {
        // Meant for a transfer command that was refused: closed on arrival.
        ::close(Handle);
        CloseAbandonedConnection(Client);
        return;
    }
    const bool TransferWaits = Transfer.Phase() == TTransferPhase::tpWaitingForClient;
    Data.OnSessionClosed = nullptr;
    Data.Close();
    // The handlers follow the transfer command that is waiting, whatever came after it. Without
    // one, the connection waits, its input left with the system until the command arrives.
    InstallDataHandlers(Client, TransferWaits ? Transfer.Direction() : TTransferDirection::tdNone);
    Data.LingerOnOff = slLingerOff;
    Data.LingerTimeout = 0;
    Data.Dup(Handle);
    Transfer.PassiveConnected = true;
    if (!TransferWaits) {
        Data.PauseReceive();
        // Ended by ABOR, PASV or PORT before any transfer: the session leaves passive mode.
        Data.OnSessionClosed = [this, &Client](TCustomAsyncSocket&, int) {
            EndDataConnection(Client);
        };
    } else if (Data.OnSessionConnected)
        Data.OnSessionConnected(Data, 0);
}

void TFtpServer::PassiveModeEpilogue(TFtpCtrlSocket& Client, TFtpCommandKind Kind) {
    if (!Client.FTransfer.Passive)
        return;
    Client.FTransfer.Abandon(Kind);
    // A connection made already goes now; one yet to come goes on arrival.
    if (Client.FTransfer.PassiveConnected)
        CloseAbandonedConnection(Client);
}

void TFtpServer::CloseAbandonedConnection(TFtpCtrlSocket& Client) {
    auto& Data = *Client.DataSocket;
    Data.OnSessionClosed = nullptr; // no reply: the refusal was the command's one reply
    Data.Close();
    EndDataConnection(Client);
    Client.FTransfer.Finish();
}

void TFtpServer::EndDataConnection(TFtpCtrlSocket& Client) {
    LeavePassiveMode(Client); // each passive connection serves one transfer
    Client.FTransfer.Connected = false;
    Client.FTransfer.PassiveConnected = false;
    Client.RestartOffset = 0;
    Client.DataPort = "ftp-data";
}

void TFtpServer::AbortTransfer(TFtpCtrlSocket& Client, const TFtpString& Reason) {
    Client.FTransfer.Abort(Reason);
    PostClientNotice(Client, &TFtpServer::AbortTransferNotice);
}

void TFtpServer::StartSendData(TFtpCtrlSocket& Client) {
    PostClientNotice(Client, &TFtpServer::StartSendNotice);
}

void TFtpServer::StartSendNotice(TFtpCtrlSocket& Client) {
    if (Client.FTransfer.Phase() != TTransferPhase::tpPreparing)
        return; // aborted meanwhile
    try {
        MakeDataConnection(Client);
    } catch (const std::exception& Failure) {
        // After the 150 reply: the failure is this transfer's one completion reply.
        Client.FTransfer.Finish();
        SendAnswer(Client, FormatReply(ReplyRetrFailed, {Failure.what()}));
        ScheduleSessionTimer(Client); // the idle time runs again
    }
}

void TFtpServer::AbortTransferNotice(TFtpCtrlSocket& Client) {
    ReleasePasvPort(Client);
    Client.DataSocket->Shutdown(2);
    Client.DataSocket->Close();
}

void TFtpServer::CloseDataNotice(TFtpCtrlSocket& Client) {
    ReleasePasvPort(Client);
    Client.DataSocket->Shutdown(1);
}
