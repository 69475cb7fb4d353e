/*
 * Plays login dialogues against a running server and compares the reply texts exactly. One table
 * of commands and replies covers the order of USER and PASS and the commands that need a login;
 * the tests after it swap the authentication handler to look at the home directory, the kept
 * password, failing checks and the protocol log. Handlers and options go onto Server before
 * StartEngine. Handlers report back through Events, and session fields are read through
 * Engine.OnEngine.
 */
#include "engine_fixture.h"
#include "platform/net/protocol_logger.h"

using namespace ftptest;

namespace {

struct Exchange {
    std::string Command;
    std::string Reply;
};

// Name ends up in the test's name through the generator lambda below, so it must be unique and
// hold letters and digits only. The steps share one connection, so each one meets the login state
// the earlier ones left.
struct LoginFlow {
    const char* Name;
    std::vector<Exchange> Steps;
};

class LoginFlowTest : public EngineTest, public ::testing::WithParamInterface<LoginFlow> {};

TEST_P(LoginFlowTest, RepliesInOrder) {
    AcceptSecret();
    StartEngine();
    auto Client = Greeted();
    for (const auto& Step : GetParam().Steps) {
        SCOPED_TRACE(Step.Command);
        EXPECT_EQ(Client->Command(Step.Command), Step.Reply);
    }
}

// SYST, TYPE and MODE answer this without a login, while NOOP, STRU and QUIT in the BeforeLogin
// flow are served.
const std::string NeedLogin = "530 Please login with USER and PASS.";

// PASS uses up the name from USER: after a 530 the right password alone gets 503. USER drops an
// existing login at once, so SYST is refused until bob's own PASS. Blanks around a name or
// password are cut, but other arguments keep a trailing one: 'NOOP a ' echoes 'a ', and 'MODE S '
// is refused where 'MODE s' is accepted.
INSTANTIATE_TEST_SUITE_P(
    Flows, LoginFlowTest,
    ::testing::Values(LoginFlow{"Accepted",
                                {{"USER alice", "331 Password required for alice."},
                                 {"PASS secret", "230 User alice logged in."},
                                 {"SYST", "215 UNIX Type: L8"}}},
                      LoginFlow{"PassBeforeUser", {{"PASS secret", "503 Login with USER first."}}},
                      LoginFlow{"WrongPasswordThenPassAgain",
                                {{"USER alice", "331 Password required for alice."},
                                 {"PASS wrong", "530 Login incorrect."},
                                 {"PASS secret", "503 Login with USER first."},
                                 {"SYST", NeedLogin}}},
                      LoginFlow{"UserAfterLoginEndsIt",
                                {{"USER alice", "331 Password required for alice."},
                                 {"PASS secret", "230 User alice logged in."},
                                 {"USER bob", "331 Password required for bob."},
                                 {"SYST", NeedLogin},
                                 {"TYPE I", NeedLogin},
                                 {"PASS secret", "230 User bob logged in."}}},
                      LoginFlow{"BlanksAroundNameAndPassword",
                                {{"USER   alice  ", "331 Password required for alice."},
                                 {"PASS   secret  ", "230 User alice logged in."}}},
                      LoginFlow{"EmptyUserName",
                                {{"USER", "331 Password required for ."},
                                 {"PASS secret", "230 User  logged in."}}},
                      LoginFlow{"BeforeLogin",
                                {{"NOOP a ", "200 Ok. Parameter was 'a '."},
                                 {"STRU F", "200 Ok. STRU parameter 'F' ignored."},
                                 {"SYST", NeedLogin},
                                 {"TYPE I", NeedLogin},
                                 {"MODE S", NeedLogin},
                                 {"QUIT", "221 Goodbye."}}},
                      LoginFlow{"TypeAndMode",
                                {{"USER alice", "331 Password required for alice."},
                                 {"PASS secret", "230 User alice logged in."},
                                 {"TYPE i", "200 Type set to i."},
                                 {"TYPE A N", "200 Type set to A N."},
                                 {"TYPE  a ", "200 Type set to a ."},
                                 {"TYPE E", "500 'TYPE E': command not understood."},
                                 {"MODE s", "200 MODE Ok"},
                                 {"MODE S ", "502 MODE other than S not supported"},
                                 {"MODE", "501 Missing argument for MODE"},
                                 {"MODE B", "502 MODE other than S not supported"}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(EngineTest, WithoutAnAuthenticationHandlerEveryLoginIsRefused) {
    StartEngine();
    auto Client = Greeted();
    EXPECT_EQ(Client->Command("USER alice"), "331 Password required for alice.");
    EXPECT_EQ(Client->Command("PASS anything"), "530 Login incorrect.");
}

TEST_F(EngineTest, TheHandlerSetsTheHomeAndTheSessionForgetsThePassword) {
    Server->OnAuthenticate = [this](TFtpServer&, TFtpCtrlSocket* Client, const TFtpString& User,
                                    const TFtpString& Password, TFtpString& HomeDir,
                                    bool& Authenticated) {
        // Client is a pointer, so it is tested before use. The expected alice/secret/secret shows
        // that the session still holds the password while the check runs.
        Events.Add(User + "/" + Password + "/" + (Client ? Client->PassWord : "?"));
        HomeDir = "C:\\home\\" + User + "\\";
        Authenticated = true;
    };
    StartEngine();
    auto Client = LoggedIn("alice");
    EXPECT_EQ(Events.Snapshot(), std::vector<std::string>{"alice/secret/secret"});
    auto [Directory, Password, Binary] = Engine.OnEngine([this] {
        auto* Session = Server->Client(0);
        return std::tuple(Session->Directory(), Session->PassWord, Session->BinaryMode);
    });
    EXPECT_EQ(Directory, "C:\\home\\alice\\");
    EXPECT_EQ(Password, "");
    EXPECT_FALSE(Binary);
    EXPECT_EQ(Client->Command("TYPE I"), "200 Type set to I.");
    EXPECT_TRUE(Engine.OnEngine([this] { return Server->Client(0)->BinaryMode; }));
}

// The exception's text is sent after the 501, and PassWord is emptied on this path just as after a
// success.
TEST_F(EngineTest, AFailingCheckAnswers501AndKeepsNoPassword) {
    Server->OnAuthenticate = [](TFtpServer&, TFtpCtrlSocket*, const TFtpString&, const TFtpString&,
                                TFtpString&,
                                bool&) { throw std::runtime_error("account store unreadable"); };
    StartEngine();
    auto Client = Greeted();
    Client->Command("USER alice");
    EXPECT_EQ(Client->Command("PASS secret"), "501 account store unreadable");
    EXPECT_EQ(Engine.OnEngine([this] { return Server->Client(0)->PassWord; }), "");
}

// Whatever a check throws, on the engine thread or on a worker, refuses the login.
class FailClosedLogin : public EngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FailClosedLogin, ACheckThatThrowsAnyTypeRefusesTheLogin) {
    // Not derived from std::exception, so a catch of that type alone would let it through.
    struct NotAStdException {};
    Server->AsyncAuthenticate = GetParam();
    Server->OnAuthenticate = [](TFtpServer&, TFtpCtrlSocket*, const TFtpString& User,
                                const TFtpString&, TFtpString&, bool&) {
        // The user name picks the throw: odd has no message to pass on and ends in the plain 530,
        // any other name gives a 501 with an empty text. PWD after each refusal shows that nobody
        // got logged in.
        if (User == "odd")
            throw NotAStdException{};
        throw std::runtime_error("");
    };
    StartEngine();
    auto Client = Greeted();
    Client->Command("USER odd");
    EXPECT_EQ(Client->Command("PASS secret"), "530 Login incorrect.");
    EXPECT_EQ(Client->Command("PWD"), "530 Please login with USER and PASS.");
    Client->Command("USER empty");
    EXPECT_EQ(Client->Command("PASS secret"), "501 "); // a message-less failure is no success
    EXPECT_EQ(Client->Command("PWD"), "530 Please login with USER and PASS.");
}

INSTANTIATE_TEST_SUITE_P(EngineThreadAndWorker, FailClosedLogin, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "Worker" : "EngineThread"; });

// Copies the text of each log call under a mutex, since the engine logs while the test thread owns
// the list.
class RecordingLogger : public TProtocolLogger {
public:
    void DoDebugLog(const void*, TLogOption, std::string_view Text) override {
        std::lock_guard Lock(Mutex);
        Lines.emplace_back(Text);
    }
    std::mutex Mutex;
    std::vector<std::string> Lines;
};

TEST_F(EngineTest, TheProtocolLogNeverHoldsThePassword) {
    RecordingLogger Logger;
    Logger.LogOptions = loProtocolInfo | loProtocolDump;
    Server->SetLogger(&Logger);
    AcceptSecret();
    StartEngine();
    auto Client = LoggedIn("alice");
    // A PASS refused for its order carries the password as well, so this path is searched too.
    EXPECT_EQ(Client->Command("PASS secret"), "503 Login with USER first.");
    // Halting comes before the search. The logger is a local of this test while Server belongs to
    // the fixture, so the engine must not still be logging when it goes out of scope.
    Engine.Halt();
    std::lock_guard Lock(Logger.Mutex);
    EXPECT_FALSE(Logger.Lines.empty());
    for (const auto& Line : Logger.Lines)
        EXPECT_EQ(Line.find("secret"), std::string::npos) << Line;
}

} // namespace
