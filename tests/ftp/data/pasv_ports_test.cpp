// Passive ports of the range that another listener holds (the implicit FTPS server of the same
// process shares the range) are passed over instead of failing PASV.
#include "ftp/data/transfer_fixture.h"

#include <netinet/in.h>

using namespace ftptest;

namespace {

// A listening socket of someone else on a port the system picks.
class ForeignListener {
public:
    ForeignListener() {
        sockaddr_in Local{};
        Local.sin_family = AF_INET;
        ::bind(Fd, reinterpret_cast<sockaddr*>(&Local), sizeof(Local));
        ::listen(Fd, 1);
        socklen_t Length = sizeof(Local);
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Local), &Length);
        Port = ntohs(Local.sin_port);
    }
    ~ForeignListener() { Close(); }
    void Close() {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }
    int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t Port = 0;
};

TEST_F(TransferTest, APassivePortHeldElsewhereIsPassedOver) {
    ForeignListener Held;
    Server->SetPasvPortRangeStart(Held.Port);
    Server->SetPasvPortRangeSize(2);
    StartEngine();
    auto Client = LoggedIn();
    const auto Reply = Client->Command("PASV");
    ASSERT_TRUE(Reply.starts_with("227 ")) << Reply;
    EXPECT_EQ(PasvPort(Reply), Held.Port + 1);
    // Once free again, the port passed over serves the range as before.
    Held.Close();
    const auto Again = Client->Command("PASV");
    ASSERT_TRUE(Again.starts_with("227 ")) << Again;
    EXPECT_EQ(PasvPort(Again), Held.Port);
}

} // namespace
