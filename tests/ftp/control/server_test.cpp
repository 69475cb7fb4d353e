/*
 * Tests the server as a whole: its defaults, the limits on clients, starting and stopping, and the
 * end of sessions. Real clients connect while the server runs on the engine, and its state is then
 * reached through Engine.OnEngine. The session handlers write numbered lines into Events, and
 * waiting for such a line orders a test against the engine before it counts sessions or connects
 * again. A session takes the next number even when it is refused, so the expected numbers follow
 * the order of connecting.
 */
#include "engine_fixture.h"

using namespace ftptest;

namespace {

class ServerTest : public EngineTest {
protected:
    // Has to be called before StartEngine, or the start event and the first connects are missed.
    void RecordSessions() {
        Server->OnClientConnect = [this](TFtpServer&, TFtpCtrlSocket& Client, std::uint16_t) {
            Events.Add("connect " + std::to_string(Client.SessionId));
        };
        Server->OnClientDisconnect = [this](TFtpServer&, TFtpCtrlSocket& Client, std::uint16_t) {
            Events.Add("disconnect " + std::to_string(Client.SessionId) + " " + Client.PeerAddr);
        };
        Server->OnStart = [this](TFtpServer&) { Events.Add("start"); };
        Server->OnStop = [this](TFtpServer&) { Events.Add("stop"); };
    }
};

TEST_F(ServerTest, DefaultsOfTheServerAndTheSession) {
    EXPECT_EQ(Server->Addr, "0.0.0.0");
    EXPECT_EQ(Server->Port, "ftp");
    EXPECT_EQ(Server->Banner, "220 FTP Server ready.");
    EXPECT_EQ(Server->MaxClients, 0);
    EXPECT_EQ(Server->MaxPerIp, 0);
    EXPECT_EQ(Server->LoginFailureDelay, std::chrono::milliseconds(0));
    EXPECT_EQ(Server->MaxLoginFailures, 0);
    EXPECT_TRUE(Server->Options.empty());
    EXPECT_FALSE(Server->AsyncAuthenticate);
    EXPECT_EQ(Server->LoginTimeout, 60);
    EXPECT_EQ(Server->IdleTimeout, 300);
    EXPECT_EQ(Server->DataTimeout, 300);
    EXPECT_EQ(Server->PasvAcceptTimeout, 30);
    EXPECT_FALSE(Server->Active());
    EXPECT_EQ(Server->CmdCount(), 44u); // with AUTH, PBSZ, PROT and CCC
    EXPECT_EQ(Server->TlsContext, nullptr);
    EXPECT_EQ(Server->TlsPolicy, ftlsOff);
    EXPECT_TRUE(Server->RequireTlsSessionReuse);
    EXPECT_FALSE(Server->ImplicitTls);
    EXPECT_EQ(Server->Logger(), nullptr);
    // A session made without a server has its own banner text; connected clients are greeted with
    // the server's Banner.
    TFtpCtrlSocket Session(Engine.Io);
    EXPECT_EQ(Session.Banner, "220-FTP Server ready");
    EXPECT_EQ(Session.HomeDir, "C:\\TEMP\\");
    EXPECT_EQ(Session.Directory(), "C:\\TEMP\\");
    EXPECT_EQ(Session.FtpState, ftpcInvalid);
    EXPECT_EQ(Session.DataSocket->Name, "DataSock");
}

TEST_F(ServerTest, AThirdClientOverMaxClientsIsRefusedAndStillReported) {
    RecordSessions();
    Server->MaxClients = 2;
    StartEngine();
    auto First = Greeted();
    auto Second = Greeted();
    // Made directly because Greeted expects a 220, and this client gets a 421.
    FtpTestClient Third(Port);
    EXPECT_EQ(Third.ReadReply(), "421 Too many users connected.");
    EXPECT_TRUE(Third.WaitClosed());
    EXPECT_TRUE(Events.WaitFor("connect 3"));
    EXPECT_TRUE(Events.WaitFor("disconnect 3 127.0.0.1"));
    EXPECT_EQ(First->Command("NOOP 1"), "200 Ok. Parameter was '1'.");
    EXPECT_EQ(Second->Command("NOOP 2"), "200 Ok. Parameter was '2'.");
    EXPECT_EQ(Engine.OnEngine([this] { return Server->ClientCount(); }), 2);
}

// Limits per address and in all: a refused client gets its 421 and the close, with no session
// event beyond connect and disconnect, while the sessions within the limits are served.
TEST_F(ServerTest, ClientsOverTheAddressOrTheTotalLimitAreRefusedAndTheOthersServed) {
    RecordSessions();
    Server->OnClientCommand = [this](TFtpServer&, TFtpCtrlSocket& Client, TFtpString& Keyword,
                                     TFtpString&, TFtpString&) {
        Events.Add("command " + std::to_string(Client.SessionId) + " " + Keyword);
    };
    Server->MaxClients = 2;
    Server->MaxPerIp = 1;
    StartEngine();
    auto First = Greeted();
    FtpTestClient SameAddress(Port, "127.0.0.1", "127.0.0.1");
    EXPECT_EQ(SameAddress.ReadReply(), "421 Too many connections from your address.");
    EXPECT_TRUE(SameAddress.WaitClosed());
    FtpTestClient OtherAddress(Port, "127.0.0.1", "127.0.0.2");
    EXPECT_EQ(OtherAddress.ReadReply(), "220 FTP Server ready.");
    FtpTestClient ThirdAddress(Port, "127.0.0.1", "127.0.0.3");
    EXPECT_EQ(ThirdAddress.ReadReply(), "421 Too many users connected.");
    EXPECT_TRUE(ThirdAddress.WaitClosed());
    EXPECT_EQ(First->Command("NOOP 1"), "200 Ok. Parameter was '1'.");
    EXPECT_EQ(OtherAddress.Command("NOOP 2"), "200 Ok. Parameter was '2'.");
    EXPECT_TRUE(Events.WaitFor("disconnect 2 127.0.0.1"));
    EXPECT_TRUE(Events.WaitFor("disconnect 4 127.0.0.3"));
    for (const auto& Event : Events.Snapshot())
        EXPECT_FALSE(Event.starts_with("command 2") || Event.starts_with("command 4")) << Event;

    // A session that ends frees its place for its address.
    First->SendLine("QUIT");
    EXPECT_EQ(First->ReadReply(), "221 Goodbye.");
    // The place is free only once the session has ended, so connecting before this event could
    // still meet a 421.
    EXPECT_TRUE(Events.WaitFor("disconnect 1 127.0.0.1"));
    EXPECT_EQ(Greeted()->Command("NOOP 3"), "200 Ok. Parameter was '3'.");
}

// On a dual-stack listener an IPv4 client arrives IPv4-mapped; it still counts as its IPv4
// address, apart from the IPv6 loopback.
TEST_F(ServerTest, AnIPv4ClientOfTheDualStackListenerCountsAsItsIPv4Address) {
    RecordSessions();
    Server->MaxPerIp = 1;
    // Listening on :: takes both families. The IPv4 client and ::1 each use the single place of
    // their address, so only the second IPv4 client is refused.
    StartEngine("::");
    auto IPv4 = Greeted("220 FTP Server ready.", "127.0.0.1");
    auto IPv6 = Greeted("220 FTP Server ready.", "::1");
    FtpTestClient SecondIPv4(Port, "127.0.0.1");
    EXPECT_EQ(SecondIPv4.ReadReply(), "421 Too many connections from your address.");
    EXPECT_TRUE(SecondIPv4.WaitClosed());
    EXPECT_TRUE(Events.WaitFor("disconnect 3 127.0.0.1"));
    EXPECT_EQ(IPv4->Command("NOOP"), "200 Ok. Parameter was ''.");
    EXPECT_EQ(IPv6->Command("NOOP"), "200 Ok. Parameter was ''.");
}

TEST_F(ServerTest, SessionNumbersGoOnAfterStopAndStartAndSessionsSurviveStop) {
    RecordSessions();
    StartEngine();
    auto First = Greeted();
    auto Second = Greeted();
    Engine.OnEngine([this] {
        Server->Start(); // listening already: nothing happens
        Server->Stop();
    });
    EXPECT_TRUE(Events.WaitFor("stop"));
    // Stop ends the listening only; this session was open before and is still answered.
    EXPECT_EQ(First->Command("NOOP"), "200 Ok. Parameter was ''.");
    Engine.OnEngine([this] { Server->Start(); });
    // The restarted listener may have another port, so the clients' Port is read again.
    Port = static_cast<std::uint16_t>(
        std::stoi(Engine.OnEngine([this] { return Server->BoundPort(); })));
    auto Third = Greeted();
    EXPECT_TRUE(Events.WaitFor("connect 3"));
    // A single start before the stop shows that the second Start raised no event, and connect 3
    // that the numbering was not reset.
    EXPECT_EQ(Events.Snapshot(), (std::vector<std::string>{"start", "connect 1", "connect 2",
                                                           "stop", "start", "connect 3"}));
}

TEST_F(ServerTest, AConnectHandlerThatClosesTheSessionPreventsTheGreeting) {
    // The connect handler runs before the banner is sent, so a Close here leaves nobody to greet.
    // The client below is made directly because Greeted would expect the banner.
    Server->OnClientConnect = [](TFtpServer&, TFtpCtrlSocket& Client, std::uint16_t) {
        Client.Close();
    };
    StartEngine();
    FtpTestClient Client(Port);
    EXPECT_TRUE(Client.WaitClosed());
}

TEST_F(ServerTest, QuitAnswersGoodbyeBeforeTheConnectionCloses) {
    RecordSessions();
    Server->Banner = "220 Welcome";
    StartEngine();
    auto Client = Greeted("220 Welcome");
    Client->SendLine("QUIT");
    EXPECT_EQ(Client->ReadReply(), "221 Goodbye.");
    EXPECT_TRUE(Client->WaitClosed());
    EXPECT_TRUE(Events.WaitFor("disconnect 1 127.0.0.1"));
    EXPECT_EQ(Engine.OnEngine([this] { return Server->ClientCount(); }), 0);
}

TEST_F(ServerTest, NoticesForAFreedOrRenumberedSessionAreIgnored) {
    RecordSessions();
    StartEngine();
    auto First = Greeted();
    auto [Session, Number] = Engine.OnEngine([this] {
        // The pointer is kept past the session's end as an identity only; this test does not
        // dereference it afterwards.
        return std::pair<const TFtpCtrlSocket*, std::uint32_t>(Server->Client(0),
                                                               Server->Client(0)->SessionId);
    });
    First->SendLine("QUIT");
    EXPECT_EQ(First->ReadReply(), "221 Goodbye.");
    EXPECT_TRUE(Events.WaitFor("disconnect 1 127.0.0.1"));
    auto Second = Greeted(); // may reuse the freed session's memory
    Engine.OnEngine([&, Session = Session, Number = Number] {
        // If the second session got the same memory, the pointer alone would match it; its number
        // 2 differs from the kept 1, so the notice is dropped.
        Server->PostClientNotice(Session, Number, [this](TFtpCtrlSocket&) { Events.Add("stale"); });
        auto* Live = Server->Client(0);
        Server->PostClientNotice(Live, Live->SessionId + 1,
                                 [this](TFtpCtrlSocket&) { Events.Add("renumbered"); });
        Server->PostClientNotice(Live, Live->SessionId,
                                 [this](TFtpCtrlSocket&) { Events.Add("live"); });
    });
    // Posted last, so the other two have had their chance to show up before they are counted.
    EXPECT_TRUE(Events.WaitFor("live"));
    auto Seen = Events.Snapshot();
    EXPECT_EQ(std::count(Seen.begin(), Seen.end(), "stale"), 0);
    EXPECT_EQ(std::count(Seen.begin(), Seen.end(), "renumbered"), 0);
}

TEST_F(ServerTest, StartFailsWhenThePortIsTaken) {
    StartEngine();
    // Shares the engine's io_context and asks for the port Server already listens on. Start throws
    // on the engine's side, and OnEngine hands the exception to the test.
    TFtpServer Other(Engine.Io);
    Other.Addr = "127.0.0.1";
    Other.Port = std::to_string(Port);
    EXPECT_THROW(Engine.OnEngine([&] { Other.Start(); }), std::runtime_error);
    EXPECT_FALSE(Other.Active());
}

} // namespace
