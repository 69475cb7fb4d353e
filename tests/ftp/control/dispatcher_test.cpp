/*
 * Follows a command line through the dispatcher: it is parsed, shown to the application's
 * OnClientCommand hook, looked up in the command table and answered. The fixture's hook logs what
 * it was given and, for a few keywords, answers, throws or renames the command. A second group
 * replaces the server with a subclass that adds its own commands and checks that their properties
 * are applied before the handler runs.
 */
#include "engine_fixture.h"

using namespace ftptest;

namespace {

// The hook records what the dispatcher parsed; a few keywords let the hook act.
class DispatcherTest : public EngineTest {
protected:
    void SetUp() override {
        Server->OnClientCommand = [this](TFtpServer&, TFtpCtrlSocket&, TFtpString& Keyword,
                                         TFtpString& Params, TFtpString& Answer) {
            Events.Add(Keyword + "|" + Params);
            // An answer set by the hook is sent as it is, and the table is not asked.
            if (Keyword == "SITE")
                Answer = "200 Site taken over: " + Params;
            // What the hook throws becomes a reply, "501 " and the exception's text, and the
            // session goes on.
            if (Keyword == "BOOM")
                throw std::runtime_error("Cannot accept UNC path");
            if (Keyword == "RENAMED")
                Keyword = "NOOP"; // the table lookup uses the changed keyword
        };
        StartEngine();
    }
};

struct DispatchCase {
    const char* Name;
    std::string Line;   // sent with CR LF
    std::string Parsed; // Keyword|Params as the hook saw them
    std::string Reply;
};

class DispatchTable : public DispatcherTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTable, ParsesDispatchesAndAnswers) {
    auto Client = Greeted();
    EXPECT_EQ(Client->Command(GetParam().Line), GetParam().Reply);
    // The hook runs before the reply is sent, so the log is complete once Command returns.
    // Comparing the whole log also shows that the hook ran once for the line.
    EXPECT_EQ(Events.Snapshot(), std::vector<std::string>{GetParam().Parsed});
}

// The "not understood" reply quotes the upper-cased keyword, as in 'FOO', or the parameters when
// there is no keyword, as in '-x'. HookRenames is logged as RENAMED because the hook logs first
// and changes the keyword afterwards.
INSTANTIATE_TEST_SUITE_P(
    Lines, DispatchTable,
    ::testing::Values(
        DispatchCase{"LowerCase", "noop", "NOOP|", "200 Ok. Parameter was ''."},
        DispatchCase{"Blanks", "   NOOP  a b  ", "NOOP|a b  ", "200 Ok. Parameter was 'a b  '."},
        DispatchCase{"KeywordThenSlash", "NOOP/dir", "NOOP|/dir", "200 Ok. Parameter was '/dir'."},
        DispatchCase{"EmptyLine", "", "|", "500 '': command not understood."},
        DispatchCase{"NoKeyword", " -x", "|-x", "500 '-x': command not understood."},
        DispatchCase{"Unknown", "foo bar", "FOO|bar", "500 'FOO': command not understood."},
        DispatchCase{"IacPair", "NOOP \xff\xff", "NOOP|\xff", "200 Ok. Parameter was '\xff'."},
        DispatchCase{"IacCommand", "NO\xff\xf4OP", "NOOP|", "200 Ok. Parameter was ''."},
        DispatchCase{"HookTakesOver", "SITE x", "SITE|x", "200 Site taken over: x"},
        DispatchCase{"HookThrows", "BOOM", "BOOM|", "501 Cannot accept UNC path"},
        DispatchCase{"HookRenames", "RENAMED z", "RENAMED|z", "200 Ok. Parameter was 'z'."}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A refused line reaches neither the application's hook nor a handler.
TEST_F(DispatcherTest, ALineWithAControlCharacterNeverReachesTheHook) {
    auto Client = Greeted();
    EXPECT_EQ(Client->Command("SITE a\rb"), "501 Control characters are not allowed in commands.");
    EXPECT_EQ(Client->Command("SITE ok"), "200 Site taken over: ok");
    EXPECT_EQ(Events.Snapshot(), std::vector<std::string>{"SITE|ok"});
}

TEST_F(DispatcherTest, AHookAnswerStopsTheTableHandler) {
    Server->OnClientCommand = [](TFtpServer&, TFtpCtrlSocket&, TFtpString&, TFtpString&,
                                 TFtpString& Answer) { Answer = "202 Not today"; };
    auto Client = Greeted();
    EXPECT_EQ(Client->Command("QUIT"), "202 Not today");
    EXPECT_EQ(Client->Command("NOOP"), "202 Not today"); // QUIT's close never happened
}

// An application's own commands, added with their properties: the dispatcher checks those before
// the handler runs, as it does for the engine's commands.
class SiteServer : public TFtpServer {
public:
    explicit SiteServer(asio::io_context& Io) : TFtpServer(Io) {
        // NeedsLogin is left at its default, which demands a login, as the 530 for SITE below
        // shows. Kind is left unset as well.
        TFtpCommandProperties Site;
        Site.MissingArgumentReply = "501 SITE what?";
        // A pointer to a member of the derived class does not turn into one of the base class by
        // itself, hence the cast. It holds because the table belongs to a SiteServer.
        AddCommand("SITE", static_cast<TFtpSrvCommandProc>(&SiteServer::CommandSITE), Site);
        TFtpCommandProperties Noop;
        Noop.NeedsLogin = false;
        Noop.Kind = ckNoop;
        AddCommand("NOOP", static_cast<TFtpSrvCommandProc>(&SiteServer::CommandSITE), Noop);
    }

private:
    void CommandSITE(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                     TFtpString& Answer) {
        Answer = "200 " + Keyword + " " + Params + " kind " + std::to_string(Client.CommandKind);
    }
};

class CommandTableTest : public EngineTest {};

TEST_F(CommandTableTest, AddedAndReplacedCommandsGetTheirPropertiesChecked) {
    const auto Builtin = Server->CmdCount();
    // The new server must be in place before AcceptSecret, since the handlers belong to the server
    // object and would be lost with the old one.
    Server = std::make_unique<SiteServer>(Engine.Io);
    EXPECT_EQ(Server->CmdCount(), Builtin + 1); // NOOP replaced, SITE added
    AcceptSecret();
    StartEngine();
    auto Client = Greeted();
    EXPECT_EQ(Client->Command("SITE x"), "530 Please login with USER and PASS.");
    // NeedsLogin is false for the replaced NOOP, so it answers before any login, and its Kind is
    // already in the session when the handler reads it.
    EXPECT_EQ(Client->Command("NOOP y"), "200 NOOP y kind " + std::to_string(ckNoop));
    Client->Command("USER alice");
    EXPECT_EQ(Client->Command("PASS secret"), "230 User alice logged in.");
    EXPECT_EQ(Client->Command("SITE"), "501 SITE what?");
    // SITE sets no Kind, so the session still carries ckPass from the PASS that logged it in.
    EXPECT_EQ(Client->Command("SITE chmod"), "200 SITE chmod kind " + std::to_string(ckPass));
}

} // namespace
