// What the data timeout and the passive accept timeout do to a session's data connection; the
// session's timer (ftp/control/session_timer.cpp) decides when.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/data/data_replies.h"

#include <string>

void TFtpServer::TimeOutDataConnection(TFtpCtrlSocket& Client) {
    Client.FTransfer.Interrupt(FormatReply(MsgDataTimeout, {std::to_string(DataTimeout)}));
    auto& Data = *Client.DataSocket;
    // SECURITY: reset, so that what a client never reads does not stay queued in the system.
    Data.LingerOnOff = slLingerOn;
    Data.LingerTimeout = 0;
    Data.Close(); // its closed handler sends the transfer's 426 reply
}

void TFtpServer::ClosePassiveListener(TFtpCtrlSocket& Client) {
    auto& Transfer = Client.FTransfer;
    if (Transfer.Phase() == TTransferPhase::tpWaitingForClient)
        Transfer.MissConnection(
            FormatReply(MsgNoPassiveConnection, {std::to_string(PasvAcceptTimeout)}));
    // A transfer waiting for the connection is ended by the closed handler, with its 425 reply;
    // without one nothing is sent, as an unasked reply would confuse the client.
    Client.DataSocket->Close();
    LeavePassiveMode(Client); // the range port is free for other sessions
}
