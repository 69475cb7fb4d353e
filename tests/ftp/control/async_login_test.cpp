/*
 * Drives logins whose password check runs off the engine thread, and shows that the engine goes on
 * serving others while checks wait. SetUp installs an authentication handler that holds users
 * named "slow..." at a gate, and an answer handler that logs replies. The tests then start the
 * engine, talk to it through loopback clients and open the gate when the checks may finish.
 * TearDown opens the gate before the engine is halted.
 */
#include "engine_fixture.h"
#include "support/gate.h"

using namespace ftptest;

namespace {

// Checks of users named "slow..." wait at a gate that the test opens.
class AsyncLoginTest : public EngineTest {
protected:
    void SetUp() override {
        Server->AsyncAuthenticate = true;
        Server->OnAuthenticate = [this](TFtpServer&, TFtpCtrlSocket* Client, const TFtpString& User,
                                        const TFtpString& Password, TFtpString& HomeDir,
                                        bool& Authenticated) {
            // The handler gets a null Client when the check runs on a worker, so a non-null one
            // marks a check made on the engine thread.
            if (Client != nullptr)
                Events.Add("check on the engine thread");
            if (User.starts_with("slow"))
                SlowChecks.Pass();
            HomeDir = "C:\\" + User + "\\";
            Authenticated = Password == "secret";
        };
        Server->OnAnswerToClient = [this](TFtpServer&, TFtpCtrlSocket&, TFtpString& Answer) {
            Events.Add(Answer);
        };
    }

    void TearDown() override {
        SlowChecks.OpenUp(); // no worker may stay blocked
        EngineTest::TearDown();
    }

    Gate SlowChecks;
};

TEST_F(AsyncLoginTest, SlowChecksRunTogetherWhileOtherSessionsAreServed) {
    StartEngine();
    auto Fast = LoggedIn("fast");
    std::vector<std::unique_ptr<FtpTestClient>> Slow;
    for (int I = 0; I < 10; ++I) {
        auto& Client = Slow.emplace_back(Greeted());
        Client->Command("USER slow" + std::to_string(I));
        // SendLine and not Command: the reply to PASS cannot come before the gate opens, so
        // waiting for it here would hold up the loop.
        Client->SendLine("PASS secret");
    }
    ASSERT_TRUE(SlowChecks.WaitEntered(10)); // all ten checks are waiting at once
    EXPECT_EQ(Fast->Command("NOOP"), "200 Ok. Parameter was ''.");
    EXPECT_EQ(Fast->Command("SYST"), "215 UNIX Type: L8");
    EXPECT_TRUE(Slow[0]->NothingArrives(50ms));
    SlowChecks.OpenUp();
    for (int I = 0; I < 10; ++I)
        EXPECT_EQ(Slow[static_cast<std::size_t>(I)]->ReadReply(),
                  "230 User slow" + std::to_string(I) + " logged in.");
    auto Seen = Events.Snapshot();
    EXPECT_EQ(std::count(Seen.begin(), Seen.end(), "check on the engine thread"), 0);
}

// Lines that arrive behind PASS must wait for its reply and keep their order.
TEST_F(AsyncLoginTest, CommandsBehindPassAreAnsweredAfterItInOrder) {
    Server->OnAnswerToClient = [](TFtpServer&, TFtpCtrlSocket&, TFtpString& Answer) {
        Answer += " [seen]";
    };
    StartEngine();
    auto Client = Greeted(); // the greeting does not pass OnAnswerToClient
    // One send carries seven lines. The second USER ends alice's login, so after bob's bad
    // password the last SYST gets 530 where the first got 215.
    Client->SendRaw("USER alice\r\nPASS secret\r\nNOOP 1\r\nSYST\r\nUSER bob\r\nPASS bad\r\n"
                    "SYST\r\n");
    for (const char* Reply :
         {"331 Password required for alice. [seen]", "230 User alice logged in. [seen]",
          "200 Ok. Parameter was '1'. [seen]", "215 UNIX Type: L8 [seen]",
          "331 Password required for bob. [seen]", "530 Login incorrect. [seen]",
          "530 Please login with USER and PASS. [seen]"})
        EXPECT_EQ(Client->ReadReply(), Reply);
    auto [Directory, Password] = Engine.OnEngine(
        [this] { return std::pair(Server->Client(0)->Directory(), Server->Client(0)->PassWord); });
    EXPECT_EQ(Directory, "C:\\alice\\");
    EXPECT_EQ(Password, "");
}

TEST_F(AsyncLoginTest, ASessionClosedDuringTheCheckGetsNothing) {
    Server->OnClientDisconnect = [this](TFtpServer&, TFtpCtrlSocket& Client, std::uint16_t) {
        Events.Add("disconnect " + std::to_string(Client.SessionId));
    };
    StartEngine();
    auto Client = Greeted();
    Client->Command("USER slow");
    Client->SendLine("PASS secret");
    ASSERT_TRUE(SlowChecks.WaitEntered(1));
    // Closes only the sending side, so the client can still read and would notice a late reply.
    Client->ShutdownWrite();
    EXPECT_TRUE(Events.WaitFor("disconnect 1"));
    EXPECT_TRUE(Client->WaitClosed()); // closed with nothing more sent
    SlowChecks.OpenUp();
    // A whole login after the gate opens gives the released check time to report back before the
    // log is read.
    auto Next = LoggedIn("next");
    auto Seen = Events.Snapshot();
    EXPECT_EQ(std::count(Seen.begin(), Seen.end(), "230 User slow logged in."), 0);
}

} // namespace
