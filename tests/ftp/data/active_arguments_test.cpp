// PORT and EPRT over the wire: an argument that is not exactly the command's fields is refused
// with 501 and changes nothing, so the next transfer still goes where the last good one said.
#include "transfer_fixture.h"

using namespace ftptest;

namespace {

// Sends one good PORT, then a table of malformed PORT and EPRT lines on the same session, and ends
// with a download that must still reach the listener named by the good one. Several bad lines are
// the listener's own valid command with a small piece added or left out, so that piece alone is
// the reason for the refusal.
TEST_F(TransferTest, MalformedPortAndEprtArgumentsAreRefusedAndChangeNothing) {
    WriteFile("f.txt", "file bytes");
    StartEngine();
    ActiveListener Listener;
    auto Client = LoggedIn();
    const std::string Port = Listener.PortCommand(); // PORT 127,0,0,1,P1,P2
    const std::string Eprt = Listener.EprtCommand(); // EPRT |1|127.0.0.1|PORT|
    const std::string Number = std::to_string(Listener.Port);
    const std::string BadPort = "501 Invalid PORT command.";
    const std::string BadEprt = "501 Invalid EPRT command.";
    EXPECT_EQ(Client->Command(Port), "200 Port command successful.");
    struct Case {
        const char* Name;
        std::string Line;
        // Refers to one of the two reply strings above, which outlive the table.
        const std::string& Reply;
    };
    // A port is the first byte times 256 plus the second: 10 with nothing after it gives 2560, and
    // 4 with 300 gives 1324.
    for (const Case& Row : std::initializer_list<Case>{
             {"five numbers (a lenient reading takes port 2560)", "PORT 127,0,0,1,10", BadPort},
             {"seven numbers", Port + ",7", BadPort},
             {"a trailing comma", Port + ",", BadPort},
             {"a port byte over 255 (a lenient reading takes port 1324)", "PORT 127,0,0,1,4,300",
              BadPort},
             {"an address byte over 255", "PORT 127,0,0,256,4,1", BadPort},
             {"an empty number", "PORT 127,,0,1,4,1", BadPort},
             {"trailing text", Port + " x", BadPort},
             {"EPRT without its last delimiter", "EPRT |1|127.0.0.1|" + Number, BadEprt},
             {"EPRT without a port", "EPRT |1|127.0.0.1|", BadEprt},
             {"EPRT without a network", "EPRT ||127.0.0.1|" + Number + "|", BadEprt},
             {"EPRT with an extra field", Eprt + "2000|", BadEprt},
             {"EPRT with trailing text", Eprt + " x", BadEprt},
         }) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(Client->Command(Row.Line), Row.Reply);
    }
    // No new PORT is sent first, so the transfer has only the address from before the table to
    // use.
    EXPECT_EQ(Client->Command("RETR f.txt"), "150 Opening data connection for f.txt.");
    EXPECT_EQ(Listener.Accept()->ReadAll(), "file bytes");
    EXPECT_EQ(Client->ReadReply(), "226 File sent ok");
}

} // namespace
