// PORT, PASV and ABOR: how the next data connection is made, and abandoning the current one.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/data/data_replies.h"
#include "ftp/data/pasv_address.h"
#include "ftp/data/transfer_arguments.h"
#include "platform/net/socket_error.h"

#include <string>

namespace {

constexpr TIPv4Bytes LoopbackAddress{127, 0, 0, 1};
constexpr std::int64_t LowestDataPort = 1024;
constexpr std::int64_t HighestPort = 65535;

} // namespace

void TFtpServer::CommandPORT(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    try {
        auto Numbers = ParsePortArgument(Params);
        auto ClientAddress = BytesOf(Client.PeerSockAddr.sin_addr.s_addr);
        std::int64_t Port = std::int64_t{Numbers[4]} * 256 + Numbers[5];
        // SECURITY: data connections go only to the client's own address (no bounce to a third
        // host) and never to a privileged port.
        for (std::size_t I = 0; I < ClientAddress.size(); ++I)
            if (Numbers[I] != ClientAddress[I]) {
                Answer = ReplyPortInvalid;
                return;
            }
        if (Port < LowestDataPort || Port > HighestPort) {
            Answer = ReplyPortInvalid;
            return;
        }
        Client.DataAddr = std::to_string(Numbers[0]) + "." + std::to_string(Numbers[1]) + "." +
                          std::to_string(Numbers[2]) + "." + std::to_string(Numbers[3]);
        Client.DataPort = std::to_string(Port);
        if (Client.FTransfer.Passive) {
            LeavePassiveMode(Client);
            Client.DataSocket->Close();
        }
        Answer = ReplyPortOk;
    } catch (const std::exception&) {
        Answer = ReplyPortInvalid;
    }
}

void TFtpServer::CommandPASV(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    auto& Data = *Client.DataSocket;
    try {
        sockaddr_in Local{};
        if (int Error = Client.GetSockName(Local); Error != 0)
            throw EPasvError(SocketErrorDesc(Error));
        if (Client.FTransfer.Passive)
            LeavePassiveMode(Client);
        Data.Close();
        Data.Addr = "0.0.0.0";
        Data.Port = AllocatePasvPort();
        if (Data.Port.empty())
            throw EPasvError(MsgNoPasvPorts);
        Client.FTransfer.PasvRangePort = std::stoi(Data.Port);
        Data.Proto = "tcp";
        // None: only a connection is awaited.
        InstallDataHandlers(Client, TTransferDirection::tdNone);
        Data.OnSessionAvailable = [this, &Client](TCustomAsyncSocket&, int Error) {
            ClientPassiveSessionAvailable(Client, Error);
        };
        Data.Listen();
        auto Port = static_cast<std::uint16_t>(std::stoi(Data.GetXPort()));

        auto ClientAddress = BytesOf(Client.PeerSockAddr.sin_addr.s_addr);
        if (ClientAddress == LoopbackAddress) {
            Answer = FormatPasvReply(LoopbackAddress, Port);
        } else {
            TFtpString Announced = PasvIpAddr;
            bool Use = UsePasvIpAddr(ClientAddress, Announced, Options);
            TriggerPasvIpAddr(Client, Announced, Use);
            Use = Use && !Announced.empty();
            Answer = FormatPasvReply(
                Use ? ParsePasvIpAddr(Announced) : BytesOf(Local.sin_addr.s_addr), Port);
        }
        Client.FTransfer.Passive = true;
        Client.FTransfer.PassiveConnected = false;
    } catch (const std::exception& Failure) {
        Answer = FormatReply(ReplyPasvFailed, {Failure.what()});
        Data.Close();
        ReleasePasvPort(Client); // the port this PASV took goes back to the range at once
    }
}

void TFtpServer::CommandABOR(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    auto& Data = *Client.DataSocket;
    auto& Transfer = Client.FTransfer;
    if (!Transfer.Running()) {
        if (Data.State() == ssConnected)
            Data.Close(); // a passive connection that no transfer used yet
        Answer = ReplyAborOk;
        return;
    }
    Transfer.AbortByClient();
    if (Data.State() != ssClosed && Data.OnSessionClosed) {
        Data.Close(); // its closed handler sends the transfer's 426 reply first
    } else {
        // Accepted, but its data connection is not being made yet.
        SendAnswer(Client, *Transfer.FinalReply(0, Client.FileName));
        Transfer.Finish();
    }
    Answer = ReplyAborClosed;
}
