// Session timeouts: one timer per session waits for the next of them. Activity only records a
// time (a command, a byte on the data connection); the timer, when it fires, asks again which
// timeout is due and either acts or waits for the rest.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/login_replies.h"
#include "ftp/control/session_timeouts.h"

#include <algorithm>
#include <string>

namespace {

TSessionActivity ActivityOf(const TFtpCtrlSocket& Client) {
    const TTransfer& Transfer = Client.Transfer();
    const TAsyncSocket& Data = *Client.DataSocket;
    TSessionActivity Activity;
    Activity.Connected = Client.ConnectedAt;
    Activity.LoggedIn = Client.LoggedInOnce;
    // Idle time counts again from the end of a transfer.
    Activity.LastCommand = std::max(Client.LastCommandAt, Transfer.EndedAt());
    Activity.TransferRunning = Transfer.Running();
    Activity.DataConnected = Transfer.Connected;
    Activity.LastData = std::max(Data.LastTraffic(), Transfer.ConnectedSince());
    Activity.PasvWaiting = Data.State() == ssListening;
    Activity.PasvListening = Transfer.PassiveSince;
    return Activity;
}

TTimeoutDue NextTimeoutOf(const TFtpServer& Server, const TFtpCtrlSocket& Client) {
    TSessionLimits Limits;
    Limits.Login = std::chrono::seconds(Server.LoginTimeout);
    Limits.Idle = std::chrono::seconds(Server.IdleTimeout);
    Limits.Data = std::chrono::seconds(Server.DataTimeout);
    Limits.PasvAccept = std::chrono::seconds(Server.PasvAcceptTimeout);
    return NextTimeout(Limits, ActivityOf(Client));
}

} // namespace

void TFtpServer::ScheduleSessionTimer(TFtpCtrlSocket& Client) {
    if (Client.State() != ssConnected)
        return;
    const TTimeoutDue Due = NextTimeoutOf(*this, Client);
    if (Due.Which == TSessionTimeout::stNone)
        return; // nothing to wait for; a wait armed before fires and finds nothing
    if (Client.SessionTimerArmed && Client.SessionTimer.expiry() <= Due.At)
        return; // it fires first, then asks again
    // Re-arming cancels the wait armed for later; its handler sees operation_aborted.
    Client.SessionTimer.expires_at(Due.At);
    Client.SessionTimerArmed = true;
    Client.SessionTimer.async_wait(
        GuardedByTarget(&Client, Client.SessionId, [this, &Client](const std::error_code& Error) {
            if (Error != asio::error::operation_aborted)
                SessionTimerFired(Client);
        }));
}

void TFtpServer::SessionTimerFired(TFtpCtrlSocket& Client) {
    Client.SessionTimerArmed = false;
    if (Client.State() != ssConnected)
        return;
    const TTimeoutDue Due = NextTimeoutOf(*this, Client);
    if (Due.At <= std::chrono::steady_clock::now()) {
        switch (Due.Which) {
        case TSessionTimeout::stLogin:
            CloseForTimeout(Client, FormatReply(ReplyLoginTimeout, {std::to_string(LoginTimeout)}));
            break;
        case TSessionTimeout::stIdle:
            CloseForTimeout(Client, FormatReply(ReplyIdleTimeout, {std::to_string(IdleTimeout)}));
            break;
        case TSessionTimeout::stData:
            TimeOutDataConnection(Client);
            break;
        case TSessionTimeout::stPasvAccept:
            ClosePassiveListener(Client);
            break;
        case TSessionTimeout::stNone:
            break;
        }
    }
    ScheduleSessionTimer(Client);
}

void TFtpServer::CloseForTimeout(TFtpCtrlSocket& Client, const TFtpString& Reply) {
    SendAnswer(Client, Reply);
    // SECURITY: closed at once, not once the reply has left: a client that reads nothing must
    // not keep its session that way.
    Client.Close();
}
