#pragma once

// FTPS engine tests: a certificate for 127.0.0.1, the server context made from it, a client
// context that trusts it, and a session that logs in over TLS.

#include "ftp/control/ftp_server.h"
#include "platform/tls/server_context.h"
#include "support/tls_test_connection.h"
#include "support/tls_test_files.h"

#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace ftptest {

struct FtpsSetup {
    FtpsSetup() {
        std::signal(SIGPIPE, SIG_IGN); // as dualserv does: a peer gone is an error, not a signal
    }
    // Offers TLS on Server with Policy.
    void Offer(TFtpServer& Server, TFtpTlsPolicy Policy = ftlsAllowed) {
        Server.TlsContext = Context;
        Server.TlsPolicy = Policy;
    }
    // Greeted, AUTH TLS, handshake, logged in as alice with "secret", PBSZ 0 and PROT P.
    std::unique_ptr<TlsTestConnection> SecureLogin(std::uint16_t Port) {
        auto Client = std::make_unique<TlsTestConnection>(Port);
        EXPECT_EQ(Client->ReadReply(), "220 FTP Server ready.");
        EXPECT_EQ(Client->Command("AUTH TLS"), "234 AUTH TLS successful; starting TLS.");
        EXPECT_TRUE(Client->Handshake(ClientContext));
        EXPECT_EQ(Client->Command("USER alice"), "331 Password required for alice.");
        EXPECT_EQ(Client->Command("PASS secret"), "230 User alice logged in.");
        EXPECT_EQ(Client->Command("PBSZ 0"), "200 PBSZ=0");
        EXPECT_EQ(Client->Command("PROT P"), "200 Protection level set to P.");
        return Client;
    }

    dualserv::testing::TTlsTestFiles Files;
    std::shared_ptr<dualserv::tls::TServerContext> Context =
        dualserv::tls::TServerContext::Load(Files.Certificate(), Files.Key());
    TlsClientContext ClientContext{Files.Certificate()};
};

} // namespace ftptest
