/*
 * Checks how the server's TLS context is loaded, which protocol versions it accepts, and how a tag
 * set on one connection reaches a later one that resumes its session. The loading tests write
 * certificate and key files, then look at the context or at the error text. The handshake tests
 * use no sockets: a linked pair joins both ends in memory, and a single thread drives them in
 * turns. For resumption, the client's session must be taken after the handshake and given to the
 * next pair before its own.
 */
#include "platform/tls/self_signed.h"
#include "platform/tls/server_context.h"
#include "platform/tls/tls_errors.h"
#include "support/tls_test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

namespace dualserv::tls {
namespace {

using ::testing::HasSubstr;
using testing::TTlsTestFiles;

TEST(ServerContext, LoadsAMatchingCertificateAndKey) {
    TTlsTestFiles files;
    const auto context = TServerContext::Load(files.Certificate(), files.Key());
    ASSERT_NE(context->Native(), nullptr);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context->Native()), TLS1_2_VERSION);
}

// Each row: what is wrong, and what the start-up message must say.
TEST(ServerContext, RefusesUnusableFilesWithTheFileAndTheReason) {
    TTlsTestFiles files;
    const auto other = MakeSelfSignedCertificate("other.example", 1);
    // A well-formed key, so that row fails on the mismatch and not on parsing.
    const std::string otherKey = files.Write("other-key.pem", other.KeyPem);
    const std::string garbage = files.Write("garbage.pem", "not a certificate\n");
    const std::string missing = (files.Folder() / "missing.pem").string();
    struct Case {
        const char* name;
        std::string certificate;
        std::string key;
        std::string message;
    } cases[] = {
        {"missing certificate", missing, files.Key(),
         "cannot read the certificate " + missing + ": No such file or directory"},
        {"missing key", files.Certificate(), missing,
         "cannot read the key " + missing + ": No such file or directory"},
        {"certificate not PEM", garbage, files.Key(), "cannot use the certificate " + garbage},
        {"key not PEM", files.Certificate(), garbage, "cannot use the key " + garbage},
        {"key of another certificate", files.Certificate(), otherKey,
         "the key " + otherKey + " does not belong to the certificate " + files.Certificate()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            TServerContext::Load(row.certificate, row.key);
            ADD_FAILURE() << "loaded";
        } catch (const ETlsSetupError& error) {
            EXPECT_THAT(error.what(), HasSubstr(row.message));
        }
    }
}

// A client and a server connection joined by a pair of memory BIOs.
class TLinkedPair {
public:
    // The raw pointer from NewConnection belongs to this pair, whose destructor frees it. A
    // non-null resume session has to be set before the first handshake step, since the client
    // offers it in its first message.
    TLinkedPair(const TServerContext& server, SSL_CTX* clientContext, SSL_SESSION* resume)
        : server_(server.NewConnection()), client_(SSL_new(clientContext)) {
        BIO* serverSide = nullptr;
        BIO* clientSide = nullptr;
        BIO_new_bio_pair(&serverSide, 0, &clientSide, 0);
        // With one BIO for both reading and writing, the SSL takes over a single reference, so
        // SSL_free also frees the BIO.
        SSL_set_bio(server_, serverSide, serverSide);
        SSL_set_bio(client_, clientSide, clientSide);
        SSL_set_accept_state(server_);
        SSL_set_connect_state(client_);
        if (resume != nullptr) {
            SSL_set_session(client_, resume);
        }
    }
    ~TLinkedPair() {
        SSL_free(server_);
        SSL_free(client_);
    }

    SSL* Server() const { return server_; }

    // Runs both ends until the handshake is over and the client has read the tickets.
    bool Handshake() {
        // An end that lacks its peer's bytes returns at once instead of blocking, hence the turns.
        // In a plain TLS 1.3 handshake, turn 1 sends the client's hello, turn 2 the server's
        // answer and the client's finish, and turn 3 completes the server. The limit ends a
        // handshake that can't succeed.
        for (int turn = 0; turn < 20; ++turn) {
            const bool serverDone = SSL_do_handshake(server_) == 1;
            const bool clientDone = SSL_do_handshake(client_) == 1;
            if (serverDone && clientDone) {
                char byte;
                SSL_read(client_, &byte, 1); // takes the TLS 1.3 tickets; no data follows
                return true;
            }
        }
        return false;
    }
    // Adds a reference that the caller must release with SSL_SESSION_free.
    SSL_SESSION* ClientSession() const { return SSL_get1_session(client_); }

private:
    SSL* server_;
    SSL* client_;
};

TEST(ServerContext, AResumedSessionCarriesTheTagOfTheConnectionThatIssuedIt) {
    TTlsTestFiles files;
    const auto server = TServerContext::Load(files.Certificate(), files.Key());
    for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version == TLS1_2_VERSION ? "TLS 1.2" : "TLS 1.3");
        SSL_CTX* client = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(client, version);
        SSL_CTX_set_max_proto_version(client, version);

        TLinkedPair control(*server, client, nullptr);
        // Set before the handshake, because the server issues its tickets while that runs.
        TServerContext::SetResumptionTag(control.Server(), "session 7");
        ASSERT_TRUE(control.Handshake());
        // A full handshake resumes nothing, so the connection's own tag doesn't show here.
        EXPECT_EQ(TServerContext::ResumedTag(control.Server()), std::nullopt);
        SSL_SESSION* ticket = control.ClientSession();

        TLinkedPair data(*server, client, ticket);
        ASSERT_TRUE(data.Handshake());
        EXPECT_EQ(TServerContext::ResumedTag(data.Server()), "session 7");

        TLinkedPair stranger(*server, client, nullptr);
        ASSERT_TRUE(stranger.Handshake());
        EXPECT_EQ(TServerContext::ResumedTag(stranger.Server()), std::nullopt);

        SSL_SESSION_free(ticket);
        // Drops only this reference; the three pairs hold theirs until the loop body ends.
        SSL_CTX_free(client);
    }
}

TEST(ServerContext, RefusesTls11) {
    TTlsTestFiles files;
    const auto server = TServerContext::Load(files.Certificate(), files.Key());
    SSL_CTX* client = SSL_CTX_new(TLS_client_method());
    // At higher levels OpenSSL 3 won't offer TLS 1.1, and the client would fail by itself before
    // the server could refuse.
    SSL_CTX_set_security_level(client, 0);
    SSL_CTX_set_min_proto_version(client, TLS1_1_VERSION);
    SSL_CTX_set_max_proto_version(client, TLS1_1_VERSION);
    TLinkedPair pair(*server, client, nullptr);
    EXPECT_FALSE(pair.Handshake());
    SSL_CTX_free(client);
}

} // namespace
} // namespace dualserv::tls
