// Refused logins: the delay before each 530, the close after the last allowed attempt, and USER
// telling nothing about which names exist. Run with the check on the engine thread and on a
// worker, the two paths a PASS reply can take.
#include "engine_fixture.h"

using namespace ftptest;

namespace {

// Only alice with "secret" logs in; "locked" is an account the application always refuses.
class LoginLimitsTest : public EngineTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        Server->AsyncAuthenticate = GetParam();
        Server->LoginFailureDelay = std::chrono::seconds(1);
        Server->OnAuthenticate = [this](TFtpServer&, TFtpCtrlSocket*, const TFtpString& User,
                                        const TFtpString& Password, TFtpString&,
                                        bool& Authenticated) {
            Events.Add("check " + Password);
            Authenticated = User == "alice" && Password == "secret";
        };
    }
};

TEST_P(LoginLimitsTest, ARefusedPassWaitsForItsDelayWhileOtherSessionsAreServed) {
    StartEngine();
    auto Other = LoggedIn("alice");
    auto Guesser = Greeted();
    EXPECT_EQ(Guesser->Command("USER alice"), "331 Password required for alice.");
    // The NOOP behind the guess waits for the guess's reply.
    Guesser->SendRaw("PASS wrong\r\nNOOP behind\r\n");
    EXPECT_TRUE(Events.WaitFor("check wrong"));
    EXPECT_EQ(Other->Command("NOOP meanwhile"), "200 Ok. Parameter was 'meanwhile'.");
    EXPECT_TRUE(Guesser->NothingArrives(0ms)); // still within its delay
    EXPECT_EQ(Guesser->ReadReply(), "530 Login incorrect.");
    EXPECT_EQ(Guesser->ReadReply(), "200 Ok. Parameter was 'behind'.");
    EXPECT_EQ(Guesser->Command("USER alice"), "331 Password required for alice.");
    EXPECT_EQ(Guesser->Command("PASS secret"), "230 User alice logged in.");
}

TEST_P(LoginLimitsTest, TheSessionClosesAfterItsLastAllowedRefusal) {
    Server->MaxLoginFailures = 3;
    StartEngine();
    auto Client = Greeted();
    // Sent at once, as a guessing tool would: the right password behind the third refusal is
    // never checked.
    Client->SendRaw("USER alice\r\nPASS one\r\nUSER alice\r\nPASS two\r\nUSER nobody\r\n"
                    "PASS three\r\nUSER alice\r\nPASS secret\r\n");
    for (const char* Reply : {"331 Password required for alice.", "530 Login incorrect.",
                              "331 Password required for alice.", "530 Login incorrect.",
                              "331 Password required for nobody.", "530 Login incorrect."})
        EXPECT_EQ(Client->ReadReply(), Reply);
    EXPECT_TRUE(Client->WaitClosed());
    EXPECT_EQ(Events.Snapshot(),
              (std::vector<std::string>{"check one", "check two", "check three"}));
}

TEST_P(LoginLimitsTest, RefusalsBelowTheLimitLeaveTheSessionOpen) {
    Server->MaxLoginFailures = 3;
    Server->LoginFailureDelay = 0ms; // a refusal without a delay still counts
    StartEngine();
    auto Client = Greeted();
    for (const char* Guess : {"one", "two"}) {
        EXPECT_EQ(Client->Command("USER alice"), "331 Password required for alice.");
        EXPECT_EQ(Client->Command(std::string("PASS ") + Guess), "530 Login incorrect.");
    }
    EXPECT_EQ(Client->Command("USER alice"), "331 Password required for alice.");
    EXPECT_EQ(Client->Command("PASS secret"), "230 User alice logged in.");
    EXPECT_EQ(Client->Command("SYST"), "215 UNIX Type: L8");
}

// Whether a name exists, or is an account the application refuses, shows neither in the reply
// to USER nor in the refusal of PASS.
TEST_P(LoginLimitsTest, EveryUserNameGets331AndEveryRefusalTheSame530) {
    Server->LoginFailureDelay = 0ms;
    StartEngine();
    auto Client = Greeted();
    for (const std::string User : {"alice", "nobody", "locked", "root", "ALICE"}) {
        SCOPED_TRACE(User);
        EXPECT_EQ(Client->Command("USER " + User), "331 Password required for " + User + ".");
        EXPECT_EQ(Client->Command("PASS guess"), "530 Login incorrect.");
    }
}

INSTANTIATE_TEST_SUITE_P(EngineThreadAndWorker, LoginLimitsTest, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "Worker" : "EngineThread"; });

} // namespace
