// PROT P data connections over loopback with an OpenSSL client: downloads, listings and uploads
// byte for byte; a data connection that does not resume the control
// connection's TLS session moves nothing and gets 425, unless the server does not ask for it.
#include "ftp/control/ftps_fixture.h"
#include "ftp/data/transfer_fixture.h"

using namespace ftptest;

namespace {

class DataTlsTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        Tls.Offer(*Server);
    }
    // The control connection's session, as a client resumes it on its data connections.
    struct TSessionFree {
        void operator()(SSL_SESSION* Session) const { SSL_SESSION_free(Session); }
    };
    using TSession = std::unique_ptr<SSL_SESSION, TSessionFree>;

    std::unique_ptr<TlsTestConnection> PassiveData(TlsTestConnection& Control) {
        const auto Reply = Control.Command("PASV");
        EXPECT_TRUE(Reply.starts_with("227 ")) << Reply;
        return std::make_unique<TlsTestConnection>(PasvPort(Reply));
    }
    FtpsSetup Tls;
};

TEST_F(DataTlsTest, DownloadsListingsAndUploadsAreExactOverTls) {
    // Larger than a file piece of the TLS send path, and not a multiple of a record.
    const std::string Content = RandomBytes(600 * 1024 + 123);
    WriteFile("big.bin", Content);
    StartEngine();
    auto Control = Tls.SecureLogin(Port);
    TSession Session(Control->Session());

    auto Data = PassiveData(*Control);
    Control->SendRaw("RETR big.bin\r\n");
    ASSERT_TRUE(Data->Handshake(Tls.ClientContext, Session.get()));
    EXPECT_TRUE(Data->Resumed());
    EXPECT_EQ(Control->ReadReply(), "150 Opening data connection for big.bin.");
    EXPECT_TRUE(Data->ReadAll() == Content);
    EXPECT_TRUE(Data->CloseNotifyReceived()); // a truncated download would not end so
    Data.reset();                             // the client's close ends the transfer
    EXPECT_EQ(Control->ReadReply(), "226 File sent ok");

    Data = PassiveData(*Control);
    Control->SendRaw("NLST\r\n");
    ASSERT_TRUE(Data->Handshake(Tls.ClientContext, Session.get()));
    EXPECT_EQ(Control->ReadReply().substr(0, 4), "150 ");
    EXPECT_EQ(Data->ReadAll(), "big.bin\r\n");
    Data.reset();
    EXPECT_EQ(Control->ReadReply(), "226 File sent ok");
}

TEST_F(DataTlsTest, UploadIsExactOverTls) {
    const std::string Content = RandomBytes(300 * 1024 + 7, 11);
    StartEngine();
    auto Control = Tls.SecureLogin(Port);
    TSession Session(Control->Session());
    auto Data = PassiveData(*Control);
    Control->SendRaw("STOR up.bin\r\n");
    ASSERT_TRUE(Data->Handshake(Tls.ClientContext, Session.get()));
    EXPECT_EQ(Control->ReadReply(), "150 Opening data connection for up.bin.");
    Data->SendRaw(Content);
    Data->Finish();
    EXPECT_EQ(Control->ReadReply(), "226 File received ok");
    EXPECT_TRUE(ReadFile("up.bin") == Content);
}

// SECURITY: whoever reaches the passive port from the client's address without the control
// connection's TLS secrets must get nothing, and the transfer fails with a reason.
TEST_F(DataTlsTest, DataConnectionThatDoesNotResumeGetsNothing) {
    WriteFile("secret.txt", "the secret");
    StartEngine();
    auto Control = Tls.SecureLogin(Port);
    auto Intruder = PassiveData(*Control);
    Control->SendRaw("RETR secret.txt\r\n");
    ASSERT_TRUE(Intruder->Handshake(Tls.ClientContext)); // a full handshake, no resumption
    EXPECT_EQ(Control->ReadReply(), "150 Opening data connection for secret.txt.");
    EXPECT_EQ(Intruder->ReadAll(), "");
    EXPECT_EQ(Control->ReadReply(),
              "425 Can't open data connection; TLS session of data connection not resumed.");
    EXPECT_EQ(Control->Command("NOOP"), "200 Ok. Parameter was ''.");
}

TEST_F(DataTlsTest, WithoutTheReuseCheckAFreshSessionIsServed) {
    WriteFile("a.txt", "abc");
    Server->RequireTlsSessionReuse = false;
    StartEngine();
    auto Control = Tls.SecureLogin(Port);
    auto Data = PassiveData(*Control);
    Control->SendRaw("RETR a.txt\r\n");
    ASSERT_TRUE(Data->Handshake(Tls.ClientContext));
    EXPECT_EQ(Control->ReadReply(), "150 Opening data connection for a.txt.");
    EXPECT_EQ(Data->ReadAll(), "abc");
    Data.reset();
    EXPECT_EQ(Control->ReadReply(), "226 File sent ok");
}

TEST_F(DataTlsTest, PlainBytesOnAProtectedDataConnectionFailTheTransfer) {
    WriteFile("a.txt", "abc");
    StartEngine();
    auto Control = Tls.SecureLogin(Port);
    auto Data = PassiveData(*Control);
    Control->SendRaw("RETR a.txt\r\n");
    Data->SendRaw("not a ClientHello\r\n");
    EXPECT_EQ(Control->ReadReply(), "150 Opening data connection for a.txt.");
    EXPECT_EQ(Data->ReadAll(), "");
    EXPECT_TRUE(Control->ReadReply().starts_with(
        "425 Can't open data connection; TLS handshake of data connection failed: "));
    EXPECT_EQ(Control->Command("NOOP"), "200 Ok. Parameter was ''.");
}

TEST_F(DataTlsTest, StalledDataHandshakeEndsWithTheDataTimeout) {
    WriteFile("a.txt", "abc");
    Server->DataTimeout = 1;
    StartEngine();
    auto Control = Tls.SecureLogin(Port);
    auto Data = PassiveData(*Control); // connected, and never a ClientHello
    Control->SendRaw("RETR a.txt\r\n");
    EXPECT_EQ(Control->ReadReply(), "150 Opening data connection for a.txt.");
    EXPECT_EQ(Control->ReadReply(),
              "426 Connection closed; data connection timed out (1 seconds).");
    EXPECT_EQ(Control->Command("NOOP"), "200 Ok. Parameter was ''.");
}

} // namespace
