/*
 * Picks the earliest deadline among the timeouts whose condition holds, each being its limit added
 * to the moment its wait began. It reads no clock, so the result may already lie in the past.
 */
#include "ftp/control/session_timeouts.h"

TTimeoutDue NextTimeout(const TSessionLimits& Limits, const TSessionActivity& Session) {
    TTimeoutDue Next;
    auto Consider = [&Next](bool Applies, std::chrono::seconds Limit, TSteadyTime Since,
                            TSessionTimeout Which) {
        if (!Applies || Limit.count() <= 0)
            return;
        const TSteadyTime At = Since + Limit;
        // The stNone test admits the first candidate, as At starts at the clock's epoch.
        if (Next.Which == TSessionTimeout::stNone || At < Next.At) {
            Next.Which = Which;
            Next.At = At;
        }
    };
    Consider(!Session.LoggedIn, Limits.Login, Session.Connected, TSessionTimeout::stLogin);
    Consider(!Session.TransferRunning, Limits.Idle, Session.LastCommand, TSessionTimeout::stIdle);
    Consider(Session.TransferRunning && Session.DataConnected, Limits.Data, Session.LastData,
             TSessionTimeout::stData);
    Consider(Session.PasvWaiting, Limits.PasvAccept, Session.PasvListening,
             TSessionTimeout::stPasvAccept);
    return Next;
}
