// Which timeout of a session comes next, from its state and the times of its last activities.
#include "ftp/control/session_timeouts.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::seconds;

// Checks NextTimeout on fixed instants, without waiting or sockets. Each row starts from a
// session, often LoggedIn with a few fields changed, and Case adds the default limits unless
// others are given; the table test then compares which timeout is picked and when it falls due.
// The base instant lies an hour past the clock's epoch, so no expected time equals a
// default-constructed one.
const TSteadyTime Start = TSteadyTime() + std::chrono::hours(1);

TSessionLimits Defaults() {
    TSessionLimits Limits;
    Limits.Login = seconds(60);
    Limits.Idle = seconds(300);
    Limits.Data = seconds(300);
    Limits.PasvAccept = seconds(30);
    return Limits;
}

// Logged in at Start + 10 s with its last command then.
TSessionActivity LoggedIn() {
    TSessionActivity Session;
    Session.Connected = Start;
    Session.LoggedIn = true;
    Session.LastCommand = Start + seconds(10);
    return Session;
}

struct NextTimeoutCase {
    const char* Name;
    TSessionLimits Limits;
    TSessionActivity Session;
    TSessionTimeout Which;
    TSteadyTime At;
};

class NextTimeoutTable : public ::testing::TestWithParam<NextTimeoutCase> {};

TEST_P(NextTimeoutTable, PicksTheEarliestThatApplies) {
    const TTimeoutDue Due = NextTimeout(GetParam().Limits, GetParam().Session);
    EXPECT_EQ(Due.Which, GetParam().Which);
    // With stNone there is no due time, so At is not compared and those rows pass {}.
    if (GetParam().Which != TSessionTimeout::stNone) {
        EXPECT_EQ(Due.At, GetParam().At);
    }
}

NextTimeoutCase Case(const char* Name, TSessionActivity Session, TSessionTimeout Which,
                     TSteadyTime At, TSessionLimits Limits = Defaults()) {
    return {Name, Limits, Session, Which, At};
}

std::vector<NextTimeoutCase> Cases() {
    std::vector<NextTimeoutCase> Rows;
    TSessionActivity NotLoggedIn;
    NotLoggedIn.Connected = Start;
    // A login limit counted from this command would fall due at 110 s instead of 60 s.
    NotLoggedIn.LastCommand = Start + seconds(50);
    // Commands do not move the login deadline.
    Rows.push_back(Case("LoginCountsFromTheConnection", NotLoggedIn, TSessionTimeout::stLogin,
                        Start + seconds(60)));
    TSessionLimits NoLogin = Defaults();
    NoLogin.Login = seconds(0);
    // Idle also covers a session that has not logged in: last command at 50 s plus 300 s gives 350
    // s.
    Rows.push_back(Case("WithoutLoginTimeoutIdleStillHolds", NotLoggedIn, TSessionTimeout::stIdle,
                        Start + seconds(350), NoLogin));
    Rows.push_back(Case("IdleCountsFromTheLastCommand", LoggedIn(), TSessionTimeout::stIdle,
                        Start + seconds(310)));

    TSessionActivity Waiting = LoggedIn();
    Waiting.PasvWaiting = true;
    // Listening since 20 s plus 30 s gives 50 s, ahead of the idle deadline at 310 s.
    Waiting.PasvListening = Start + seconds(20);
    Rows.push_back(Case("APassivePortWaitsShorterThanIdle", Waiting, TSessionTimeout::stPasvAccept,
                        Start + seconds(50)));

    TSessionActivity Moving = LoggedIn();
    Moving.TransferRunning = true;
    Moving.DataConnected = true;
    // Data last moved at 400 s, so the limit of 300 s ends at 700 s; idle would have ended at 310
    // s.
    Moving.LastData = Start + seconds(400);
    // Idle is paused while the transfer runs, though the last command is long past.
    Rows.push_back(
        Case("ARunningTransferPausesIdle", Moving, TSessionTimeout::stData, Start + seconds(700)));
    TSessionLimits NoData = Defaults();
    // Switching the data limit off does not bring idle back while the transfer runs.
    NoData.Data = seconds(0);
    Rows.push_back(
        Case("NothingWhenTheDataTimeoutIsOff", Moving, TSessionTimeout::stNone, {}, NoData));

    TSessionActivity NotYetConnected = LoggedIn();
    NotYetConnected.TransferRunning = true;
    NotYetConnected.LastData = Start; // a connection of an earlier transfer
    Rows.push_back(
        Case("NoDataTimeoutBeforeTheConnectionIsUp", NotYetConnected, TSessionTimeout::stNone, {}));

    // A client connected to the passive port before its command: idle covers it.
    TSessionActivity Early = LoggedIn();
    Early.DataConnected = true;
    // This would make a data deadline of 300 s, earlier than idle at 310 s, so the row fails if
    // the data limit applies without a running transfer.
    Early.LastData = Start;
    Rows.push_back(Case("AConnectionWithoutTransferIsIdleTime", Early, TSessionTimeout::stIdle,
                        Start + seconds(310)));

    // Default-constructed limits must leave every timeout off, even for a session that is not
    // logged in.
    TSessionLimits AllOff;
    Rows.push_back(Case("AllOff", NotLoggedIn, TSessionTimeout::stNone, {}, AllOff));
    return Rows;
}

INSTANTIATE_TEST_SUITE_P(Sessions, NextTimeoutTable, ::testing::ValuesIn(Cases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
