// PORT, PASV and ABOR: how the next data connection is made, and abandoning the current one;
// the steps that EPRT and EPSV share with PORT and PASV.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/data/data_replies.h"
#include "ftp/data/pasv_address.h"
#include "ftp/data/transfer_arguments.h"
#include "platform/net/socket_address.h"
#include "platform/net/socket_error.h"

#include <cerrno>
#include <string>
#include <vector>

namespace {

constexpr TIPv4Bytes LoopbackAddress{127, 0, 0, 1};
constexpr std::uint16_t LowestDataPort = 1024;

} // namespace

bool TFtpServer::SetActiveTarget(TFtpCtrlSocket& Client, const asio::ip::address& Address,
                                 std::int64_t Port) {
    // SECURITY: data connections go only to the client's own address (no bounce to a third
    // host) and never to a privileged port.
    if (Unmapped(Address) != Client.PeerSockAddr.address() || Port < LowestDataPort || Port > 65535)
        return false;
    Client.DataAddr = AddressText(Unmapped(Address));
    Client.DataPort = std::to_string(Port);
    if (Client.FTransfer.Passive) {
        LeavePassiveMode(Client);
        Client.DataSocket->Close();
    }
    return true;
}

void TFtpServer::ListenOnFreeRangePort(TFtpCtrlSocket& Client) {
    auto& Data = *Client.DataSocket;
    // Ports of the range that another listener holds (the implicit FTPS server of the same
    // process, or another program) are passed over; they stay taken until the search ends.
    std::vector<std::int32_t> InUseElsewhere;
    struct TRelease {
        TFtpServer& Server;
        std::vector<std::int32_t>& Ports;
        ~TRelease() {
            for (std::int32_t Port : Ports)
                Server.PasvPortTable[static_cast<std::size_t>(Port - Server.FPasvPortRangeStart)] =
                    0;
        }
    } Release{*this, InUseElsewhere};
    for (;;) {
        Data.Port = AllocatePasvPort();
        if (Data.Port.empty())
            throw EPasvError(MsgNoPasvPorts);
        Client.FTransfer.PasvRangePort = std::stoi(Data.Port);
        try {
            Data.Listen();
            return;
        } catch (const ESocketException& Failure) {
            if (Failure.ErrorCode() != EADDRINUSE || Client.FTransfer.PasvRangePort == 0)
                throw;
            InUseElsewhere.push_back(Client.FTransfer.PasvRangePort);
            Client.FTransfer.PasvRangePort = 0;
        }
    }
}

std::uint16_t TFtpServer::ListenForPassiveConnection(TFtpCtrlSocket& Client,
                                                     const TFtpString& Address) {
    auto& Data = *Client.DataSocket;
    if (Client.FTransfer.Passive)
        LeavePassiveMode(Client);
    // A refused command's connection was to come to the old port; the new one is not closed.
    if (Client.FTransfer.Phase() == TTransferPhase::tpAbandoned)
        Client.FTransfer.Finish();
    Data.Close();
    try {
        Data.Addr = Address;
        Data.Proto = "tcp";
        // None: only a connection is awaited.
        InstallDataHandlers(Client, TTransferDirection::tdNone);
        Data.OnSessionAvailable = [this, &Client](TCustomAsyncSocket&, int Error) {
            ClientPassiveSessionAvailable(Client, Error);
        };
        ListenOnFreeRangePort(Client);
        Client.FTransfer.Passive = true;
        Client.FTransfer.PassiveConnected = false;
        Client.FTransfer.PassiveSince = std::chrono::steady_clock::now();
        return static_cast<std::uint16_t>(std::stoi(Data.GetXPort()));
    } catch (...) {
        Data.Close();
        LeavePassiveMode(Client); // the port taken goes back to the range at once
        throw;
    }
}

void TFtpServer::CommandPORT(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    try {
        const auto Numbers = ParsePortArgument(Params);
        const asio::ip::address_v4::bytes_type Bytes{Numbers[0], Numbers[1], Numbers[2],
                                                     Numbers[3]};
        const bool Accepted = SetActiveTarget(Client, asio::ip::address_v4(Bytes),
                                              std::int64_t{Numbers[4]} * 256 + Numbers[5]);
        Answer = Accepted ? ReplyPortOk : ReplyPortInvalid;
    } catch (const std::exception&) {
        Answer = ReplyPortInvalid;
    }
}

void TFtpServer::CommandPASV(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    try {
        asio::ip::tcp::endpoint Local;
        if (int Error = Client.GetLocalEndpoint(Local); Error != 0)
            throw EPasvError(SocketErrorDesc(Error));
        // An IPv6 session has no address that the 227 reply could carry.
        if (!Local.address().is_v4())
            throw EPasvError(MsgPasvNeedsIPv4);
        TIPv4Bytes Announced = LoopbackAddress;
        const auto ClientAddress = Client.PeerSockAddr.address().to_v4().to_bytes();
        if (ClientAddress != LoopbackAddress) {
            TFtpString Configured = PasvIpAddr;
            bool Use = UsePasvIpAddr(ClientAddress, Configured, Options);
            TriggerPasvIpAddr(Client, Configured, Use);
            Use = Use && !Configured.empty();
            Announced = Use ? ParsePasvIpAddr(Configured) : Local.address().to_v4().to_bytes();
        }
        Answer = FormatPasvReply(Announced, ListenForPassiveConnection(Client, "0.0.0.0"));
    } catch (const std::exception& Failure) {
        Answer = FormatReply(ReplyPasvFailed, {Failure.what()});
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
