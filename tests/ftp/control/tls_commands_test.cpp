// AUTH, PBSZ, PROT, CCC and the TLS policy over loopback, with an OpenSSL client; and the
// handshake's place in the engine: it never holds up other sessions, and a failed one closes
// only its own connection.
#include "ftp/control/engine_fixture.h"
#include "ftp/control/ftps_fixture.h"

#include <thread>

using namespace ftptest;

namespace {

// Drives control connections through AUTH, the handshake and the commands after it, against a real
// engine. Each test first offers TLS on the server with the policy it needs, then starts the
// engine, then connects. Tests of the negotiation itself use a bare TlsTestConnection and must
// read the plain replies before calling Handshake; where a protected session is only the means,
// SecureLogin supplies one.
class TlsCommandsTest : public EngineTest {
protected:
    void SetUp() override { AcceptSecret(); }
    FtpsSetup Tls;
};

struct TReplyCase {
    const char* Command;
    const char* Reply;
};

// Sends the commands in list order on one connection. Each may change the session state that the
// next reply depends on, so rows cannot be reordered freely; the trace names the command whose
// reply differs.
void ExpectReplies(TlsTestConnection& Client, std::initializer_list<TReplyCase> Cases) {
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Command);
        EXPECT_EQ(Client.Command(Case.Command), Case.Reply);
    }
}

TEST_F(TlsCommandsTest, CommandsAnswerInTheirOrderBeforeAndAfterAuth) {
    Tls.Offer(*Server);
    StartEngine();
    TlsTestConnection Client(Port);
    EXPECT_EQ(Client.ReadReply(), "220 FTP Server ready.");
    // The login happens before AUTH on purpose: the PWD row after the handshake can then show that
    // it no longer counts.
    ExpectReplies(Client,
                  {
                      {"PBSZ 0", "503 PBSZ needs AUTH TLS first."},
                      {"PROT P", "503 PROT needs PBSZ first."},
                      {"AUTH KERBEROS_V4", "504 AUTH KERBEROS_V4 not supported; use AUTH TLS."},
                      {"USER alice", "331 Password required for alice."},
                      {"PASS secret", "230 User alice logged in."},
                      {"AUTH ssl", "234 AUTH SSL successful; starting TLS."},
                  });
    // The rows below need the protected stream, so a failed handshake ends the test here.
    ASSERT_TRUE(Client.Handshake(Tls.ClientContext));
    // The new security context starts a new login.
    ExpectReplies(Client, {
                              {"PWD", "530 Please login with USER and PASS."},
                              {"AUTH TLS", "503 TLS is already active on this connection."},
                              {"PROT P", "503 PROT needs PBSZ first."},
                              {"PBSZ 0", "200 PBSZ=0"},
                              {"PROT S", "536 Protection level S not supported."},
                              {"PROT E", "536 Protection level E not supported."},
                              {"PROT X", "504 Unknown protection level 'X'."},
                              {"PROT C", "200 Protection level set to C."},
                              {"PROT P", "200 Protection level set to P."},
                              {"CCC", "533 CCC refused: the control connection stays protected."},
                              {"USER alice", "331 Password required for alice."},
                              {"PASS secret", "230 User alice logged in."},
                          });
    const std::string Features = Client.Command("FEAT");
    // Matching one joined string checks that the three TLS lines stand together, in this order,
    // right before the end line.
    EXPECT_NE(Features.find("\r\n  AUTH TLS\r\n  PBSZ\r\n  PROT\r\n211 END"), std::string::npos)
        << Features;
}

TEST_F(TlsCommandsTest, WithoutTlsAuthIsRefusedAndFeatListsNoTls) {
    Tls.Offer(*Server, ftlsOff); // a certificate, but TLS switched off
    StartEngine();
    auto Client = LoggedIn();
    EXPECT_EQ(Client->Command("AUTH TLS"), "502 TLS is not available on this server.");
    EXPECT_EQ(Client->Command("FEAT").find("AUTH"), std::string::npos);
}

// Fault caught: lines sent in the clear right behind AUTH TLS executed as if protected.
TEST_F(TlsCommandsTest, PlainLinesBehindAuthAreDropped) {
    Tls.Offer(*Server);
    StartEngine();
    TlsTestConnection Client(Port);
    EXPECT_EQ(Client.ReadReply(), "220 FTP Server ready.");
    // Both lines go out in one call, so USER can already be in the server's buffer when it handles
    // AUTH.
    Client.SendRaw("AUTH TLS\r\nUSER alice\r\n");
    EXPECT_EQ(Client.ReadReply(), "234 AUTH TLS successful; starting TLS.");
    ASSERT_TRUE(Client.Handshake(Tls.ClientContext));
    // Had the plain USER line survived the handshake, this PASS would log alice in with 230.
    EXPECT_EQ(Client.Command("PASS secret"), "503 Login with USER first.");
}

TEST_F(TlsCommandsTest, RequiredPolicyRefusesPlainLoginAndUnprotectedTransfers) {
    Tls.Offer(*Server, ftlsRequired);
    StartEngine();
    TlsTestConnection Plain(Port);
    EXPECT_EQ(Plain.ReadReply(), "220 FTP Server ready.");
    EXPECT_EQ(Plain.Command("USER alice"), "530 TLS required: send AUTH TLS before USER.");
    // The refused USER must not be remembered, so PASS finds no user name to go with it.
    EXPECT_EQ(Plain.Command("PASS secret"), "503 Login with USER first.");

    auto Client = Tls.SecureLogin(Port);
    // PROT C itself is accepted under the required policy; the refusal comes at the transfer
    // command.
    EXPECT_EQ(Client->Command("PROT C"), "200 Protection level set to C.");
    // The test prepares no data connection and no file, so the 521 also shows that protection is
    // checked before either is missed.
    for (const char* Transfer : {"LIST", "NLST", "MLSD", "RETR a", "STOR a", "APPE a", "STOU"}) {
        SCOPED_TRACE(Transfer);
        EXPECT_EQ(Client->Command(Transfer),
                  "521 Data connections must be protected: send PROT P first.");
    }
}

// Fault caught: plaintext OpenSSL holds after a read waits for the descriptor to turn readable,
// which it never does, so the later commands of one record go unanswered.
TEST_F(TlsCommandsTest, ManyCommandsInOneRecordAreAllAnswered) {
    Tls.Offer(*Server);
    StartEngine();
    auto Client = Tls.SecureLogin(Port);
    std::string Burst;
    // The lines take 8 to 10 bytes each, 5890 in all, which fits in one TLS record of at most
    // 16384 bytes.
    constexpr int Count = 600; // far more than one read of the session's line buffer
    for (int I = 0; I < Count; ++I)
        Burst += "NOOP " + std::to_string(I) + "\r\n";
    Client->SendRaw(Burst); // one SSL_write: full records, each holding many lines
    // The number echoed in each reply reveals a lost or reordered command, and ASSERT stops at the
    // first one instead of waiting for hundreds of replies.
    for (int I = 0; I < Count; ++I)
        ASSERT_EQ(Client->ReadReply(), "200 Ok. Parameter was '" + std::to_string(I) + "'.");
}

TEST_F(TlsCommandsTest, StalledHandshakeHoldsUpNoOtherSession) {
    Tls.Offer(*Server);
    StartEngine();
    TlsTestConnection Stalled(Port);
    EXPECT_EQ(Stalled.ReadReply(), "220 FTP Server ready.");
    EXPECT_EQ(Stalled.Command("AUTH TLS"), "234 AUTH TLS successful; starting TLS.");
    // The start of a ClientHello record that announces 512 bytes, then nothing.
    Stalled.SendRaw(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11));

    // The server now holds the record header and 6 of the 512 announced bytes, so that handshake
    // can neither finish nor be judged bad. This session needs a whole handshake and login of its
    // own in the meantime.
    auto Other = Tls.SecureLogin(Port);
    EXPECT_EQ(Other->Command("NOOP"), "200 Ok. Parameter was ''.");
    EXPECT_EQ(Other->Command("QUIT"), "221 Goodbye.");
}

TEST_F(TlsCommandsTest, FailedHandshakeClosesOnlyItsSession) {
    Tls.Offer(*Server);
    StartEngine();
    // Logged in before the failures start, so it can show after each one that an established
    // session still works.
    auto Other = Tls.SecureLogin(Port);
    struct TBadClient {
        const char* Name;
        std::function<void(TlsTestConnection&)> Act;
    };
    // Lives outside the table because the TLS 1.1 row captures it by reference and uses it later
    // in the loop.
    TlsClientContext OldClient(Tls.Files.Certificate(), TLS1_1_VERSION);
    const TBadClient Cases[] = {
        {"garbage", [](TlsTestConnection& C) { C.SendRaw("USER alice\r\nPASS secret\r\n"); }},
        {"TLS 1.1", [&](TlsTestConnection& C) { EXPECT_FALSE(C.Handshake(OldClient)); }},
        {"closed half way",
         [](TlsTestConnection& C) {
             // Three bytes are less than the five of a TLS record header, so the server is still
             // waiting for the rest when the client finishes.
             C.SendRaw(std::string("\x16\x03\x01", 3));
             C.Finish();
         }},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TlsTestConnection Bad(Port);
        EXPECT_EQ(Bad.ReadReply(), "220 FTP Server ready.");
        EXPECT_EQ(Bad.Command("AUTH TLS"), "234 AUTH TLS successful; starting TLS.");
        Case.Act(Bad);
        // Waiting for the close first means the failure has been dealt with before the other
        // session is tried.
        EXPECT_TRUE(Bad.WaitClosed());
        EXPECT_EQ(Other->Command("NOOP"), "200 Ok. Parameter was ''.");
    }
}

TEST_F(TlsCommandsTest, ImplicitTlsGreetsAfterTheHandshake) {
    // Implicit TLS works even with the policy set to off.
    Tls.Offer(*Server, ftlsOff);
    Server->ImplicitTls = true;
    StartEngine();
    TlsTestConnection Client(Port);
    // The client must start the handshake at once: the greeting comes only afterwards, so reading
    // it first would wait in vain.
    ASSERT_TRUE(Client.Handshake(Tls.ClientContext));
    EXPECT_EQ(Client.ReadReply(), "220 FTP Server ready.");
    ExpectReplies(Client, {
                              {"USER alice", "331 Password required for alice."},
                              {"PASS secret", "230 User alice logged in."},
                              {"AUTH TLS", "503 TLS is already active on this connection."},
                          });
}

} // namespace
