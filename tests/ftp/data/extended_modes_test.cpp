// EPSV and EPRT over IPv4 and IPv6 on a dual-stack server: the same peer and bounce checks as
// PASV and PORT, with an IPv4 client that reached "::" counted as its IPv4 self.
#include "ftp/data/transfer_fixture.h"

namespace ftptest {
namespace {

// The port is the number right after "(|||": "(|||50000|)" gives 50000, because std::stoi stops at
// the closing bar. EPSV names no address, so the caller has to pick the one to connect to.
std::uint16_t EpsvPort(const std::string& Reply) {
    const auto Open = Reply.find("(|||");
    return static_cast<std::uint16_t>(std::stoi(Reply.substr(Open + 4)));
}

class ExtendedModes : public TransferTest {
protected:
    // The base SetUp has to run first: it creates the folder that WriteFile writes into. Listening
    // on "::" lets the same engine take both IPv4 and IPv6 clients.
    void SetUp() override {
        TransferTest::SetUp();
        WriteFile("f.txt", "file bytes");
        StartEngine("::");
    }

    // RETR f.txt over a passive connection from From to the EPSV port.
    std::string DownloadOverEpsv(FtpTestClient& Client, const char* From, const char* To) {
        auto Reply = Client.Command("EPSV");
        EXPECT_TRUE(Reply.starts_with("229 Entering Extended Passive Mode (|||")) << Reply;
        // The data connection is made before RETR is sent, so the server already has it when the
        // command arrives. It is closed before the 226 is read, since the client's close ends the
        // transfer.
        DataConnection Data(EpsvPort(Reply), From, To);
        EXPECT_EQ(Client.Command("RETR f.txt"), "150 Opening data connection for f.txt.");
        auto Bytes = Data.ReadAll();
        Data.Close();
        EXPECT_EQ(Client.ReadReply(), "226 File sent ok");
        return Bytes;
    }
};

TEST_F(ExtendedModes, EpsvServesTheClientsOwnAddressOverBothFamilies) {
    for (const char* Address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(Address);
        auto Client = LoggedIn("alice", Address);
        EXPECT_EQ(DownloadOverEpsv(*Client, Address, Address), "file bytes");
    }
    // An IPv4 client of the dual-stack listener may connect its data over IPv4 or as mapped.
    auto Client = LoggedIn("alice", "127.0.0.1");
    EXPECT_EQ(DownloadOverEpsv(*Client, "::ffff:127.0.0.1", "::ffff:127.0.0.1"), "file bytes");
}

TEST_F(ExtendedModes, APassiveConnectionFromAnotherHostGetsNothing) {
    struct Case {
        const char* Client;
        const char* Intruder;
    };
    // The rows cover a second host of the same family and then a mismatch of families in both
    // directions.
    for (const Case& Row :
         {Case{"127.0.0.1", "127.0.0.2"}, Case{"127.0.0.1", "::1"}, Case{"::1", "127.0.0.1"}}) {
        SCOPED_TRACE(std::string(Row.Client) + " against " + Row.Intruder);
        auto Client = LoggedIn("alice", Row.Client);
        const auto Port = EpsvPort(Client->Command("EPSV"));
        // RETR goes out before the intruder connects, so a transfer is waiting and the file would
        // flow if the peer check let the stranger in.
        EXPECT_EQ(Client->Command("RETR f.txt"), "150 Opening data connection for f.txt.");
        const bool IntruderIPv6 = std::string_view(Row.Intruder).find(':') != std::string::npos;
        try {
            DataConnection Intruder(Port, Row.Intruder, IntruderIPv6 ? "::1" : "127.0.0.1");
            EXPECT_EQ(Intruder.ReadAll(), ""); // closed at once, no byte of the file
        } catch (const TestClientError&) {
            // Refused outright: an IPv4 session's data port does not listen on IPv6.
        }
        // The rightful client connects to the same port afterwards, which shows that the intruder
        // used up neither the port nor the waiting transfer.
        DataConnection Own(Port, Row.Client, Row.Client);
        EXPECT_EQ(Own.ReadAll(), "file bytes");
        Own.Close();
        EXPECT_EQ(Client->ReadReply(), "226 File sent ok");
    }
}

TEST_F(ExtendedModes, EprtGoesOnlyToTheClientsOwnAddressAndUnprivilegedPorts) {
    for (const char* Address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(Address);
        ActiveListener Listener(Address);
        auto Client = LoggedIn("alice", Address);
        const bool IPv6 = std::string_view(Address) == "::1";
        // EprtCommand derives the network number from the address it is given, so this command is
        // well formed even for the IPv6 client and is refused for the address alone.
        EXPECT_EQ(Client->Command(Listener.EprtCommand("127.0.0.2")), "501 Invalid EPRT command.");
        EXPECT_EQ(Client->Command(Listener.EprtCommand(IPv6 ? "127.0.0.1" : "::1")),
                  "501 Invalid EPRT command.");
        // Here the address is the client's own, so the privileged port 21 is what gets the command
        // refused.
        EXPECT_EQ(Client->Command(IPv6 ? "EPRT |2|::1|21|" : "EPRT |1|127.0.0.1|21|"),
                  "501 Invalid EPRT command.");
        EXPECT_EQ(Client->Command("EPRT |3|x|2000|"),
                  IPv6 ? "522 Network protocol not supported, use (2)"
                       : "522 Network protocol not supported, use (1)");
        // Network 1 stands for IPv4, so an IPv6 address under it is refused even for the client
        // that comes from ::1.
        EXPECT_EQ(Client->Command("EPRT |1|::1|2000|"), "501 Invalid EPRT command.");
        EXPECT_EQ(Client->Command(Listener.EprtCommand()), "200 EPRT command successful.");
        EXPECT_EQ(Client->Command("RETR f.txt"), "150 Opening data connection for f.txt.");
        // The accepted connection is a temporary that is destroyed at the end of this statement;
        // its destructor closes the socket, which lets the 226 follow.
        EXPECT_EQ(Listener.Accept()->ReadAll(), "file bytes");
        EXPECT_EQ(Client->ReadReply(), "226 File sent ok");
    }
}

TEST_F(ExtendedModes, FamiliesAndEpsvAllAreKept) {
    auto IPv6 = LoggedIn("alice", "::1");
    EXPECT_EQ(IPv6->Command("PASV"), "500 PASV exception: 'PASV is for IPv4, use EPSV'.");
    EXPECT_EQ(IPv6->Command("EPSV 1"), "522 Network protocol not supported, use (2)");
    EXPECT_TRUE(IPv6->Command("EPSV 2").starts_with("229 "));
    EXPECT_EQ(IPv6->Command("EPSV x"), "501 Invalid EPSV command.");

    auto IPv4 = LoggedIn("alice", "127.0.0.1");
    EXPECT_TRUE(IPv4->Command("PASV").starts_with("227 Entering Passive Mode (127,0,0,1,"));
    EXPECT_EQ(IPv4->Command("EPSV 2"), "522 Network protocol not supported, use (1)");
    EXPECT_EQ(IPv4->Command("EPSV ALL"), "200 EPSV ALL command successful.");
    EXPECT_EQ(IPv4->Command("PASV"), "503 PASV not allowed after EPSV ALL.");
    // Port 8,0 is 8 * 256 + 0 = 2048, the same unprivileged port the EPRT below names, and both
    // name the client's own address. EPSV ALL is therefore what refuses them, not the bounce
    // check.
    EXPECT_EQ(IPv4->Command("PORT 127,0,0,1,8,0"), "503 PORT not allowed after EPSV ALL.");
    EXPECT_EQ(IPv4->Command("EPRT |1|127.0.0.1|2048|"), "503 EPRT not allowed after EPSV ALL.");
    EXPECT_EQ(DownloadOverEpsv(*IPv4, "127.0.0.1", "127.0.0.1"), "file bytes");
}

} // namespace
} // namespace ftptest
