// Login and idle timeouts over loopback: the 421 reply, the close, and other sessions served
// meanwhile.
#include "engine_fixture.h"

#include <thread>

using namespace ftptest;

namespace {

using std::chrono::milliseconds;

// Runs real sessions over loopback against timeouts of a second or two, set on the server before
// the engine starts. The table test keeps one session quiet until it gets its 421 reply and the
// close, while a second one is answered. The later test keeps sessions alive with commands and
// then switches the idle timeout off. Once the engine runs, server fields are read or changed only
// through OnEngine.
struct SessionTimeoutCase {
    const char* Name;
    std::int32_t Login;
    std::int32_t Idle;
    bool LogsIn;
    const char* Reply;
};

class SessionTimeout : public EngineTest,
                       public ::testing::WithParamInterface<SessionTimeoutCase> {};

TEST_P(SessionTimeout, RepliesAndClosesWhileABusySessionIsServed) {
    const auto& Row = GetParam();
    AcceptSecret();
    Server->LoginTimeout = Row.Login;
    Server->IdleTimeout = Row.Idle;
    StartEngine();
    auto Busy = LoggedIn("bob");
    std::unique_ptr<FtpTestClient> Quiet;
    if (Row.LogsIn) {
        Quiet = LoggedIn();
    } else {
        Quiet = Greeted();
        EXPECT_EQ(Quiet->Command("USER alice"), "331 Password required for alice.");
    }
    // Until the timeout the quiet session hears nothing, while the busy one is answered.
    for (int Round = 0; Round < 3; ++Round) {
        EXPECT_EQ(Busy->Command("NOOP"), "200 Ok. Parameter was ''.");
        EXPECT_TRUE(Quiet->NothingArrives(milliseconds(150)));
    }
    // The busy session's last NOOP came about 300 ms after the quiet one's last command, so its
    // own idle deadline falls that much later and the NOOP below must fit in between.
    EXPECT_EQ(Quiet->ReadReply(), Row.Reply);
    EXPECT_TRUE(Quiet->WaitClosed());
    EXPECT_EQ(Busy->Command("NOOP"), "200 Ok. Parameter was ''.");
    // The count may fall only after the client sees the close, so this polls up to 100 times 20 ms
    // apart, about 2 seconds.
    for (int Try = 0; Try < 100 && Engine.OnEngine([this] { return Server->ClientCount(); }) > 1;
         ++Try)
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(Engine.OnEngine([this] { return Server->ClientCount(); }), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Timeouts, SessionTimeout,
    ::testing::Values(
        SessionTimeoutCase{"LoginNeverCompleted", 1, 0, false,
                           "421 Login timeout (1 seconds): closing control connection."},
        // A login in time ends the login timeout; the idle one still holds.
        SessionTimeoutCase{"IdleAfterLogin", 1, 2, true,
                           "421 Timeout (2 seconds): closing control connection."},
        SessionTimeoutCase{"IdleBeforeLoginWithoutLoginTimeout", 0, 1, false,
                           "421 Timeout (1 seconds): closing control connection."}),
    [](const auto& Info) { return std::string(Info.param.Name); });

using IdleTimeout = EngineTest;

TEST_F(IdleTimeout, CommandsKeepASessionAndZeroSwitchesItOff) {
    AcceptSecret();
    Server->LoginTimeout = 0;
    Server->IdleTimeout = 1;
    StartEngine();
    auto Active = LoggedIn();
    auto Unlimited = Greeted(); // no login timeout: only the idle one could close it
    // Eight pauses of 300 ms add up to 2.4 seconds, past the 1 second limit, though no single
    // pause reaches it.
    for (int Round = 0; Round < 8; ++Round) {
        std::this_thread::sleep_for(milliseconds(300));
        EXPECT_EQ(Active->Command("NOOP"), "200 Ok. Parameter was ''.");
        EXPECT_EQ(Unlimited->Command("NOOP"), "200 Ok. Parameter was ''.");
    }
    Engine.OnEngine([this] { Server->IdleTimeout = 0; });
    // The silence is longer than the old 1 second limit, so a deadline still pending from it would
    // show up here.
    EXPECT_TRUE(Active->NothingArrives(milliseconds(1500)));
    EXPECT_EQ(Active->Command("NOOP"), "200 Ok. Parameter was ''.");
}

} // namespace
