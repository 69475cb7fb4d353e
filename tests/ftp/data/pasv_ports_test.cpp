// Passive ports of the range that another listener holds (the implicit FTPS server of the same
// process shares the range) are passed over instead of failing PASV.
#include "ftp/data/transfer_fixture.h"

using namespace ftptest;

namespace {

TEST_F(TransferTest, APassivePortHeldElsewhereIsPassedOver) {
    auto Held = ListenerBeforeAFreePort();
    const std::uint16_t HeldPort = Held->Port;
    Server->SetPasvPortRangeStart(HeldPort);
    Server->SetPasvPortRangeSize(2);
    StartEngine();
    auto Client = LoggedIn();
    const auto Reply = Client->Command("PASV");
    ASSERT_TRUE(Reply.starts_with("227 ")) << Reply;
    EXPECT_EQ(PasvPort(Reply), HeldPort + 1);
    // Once free again, the port passed over serves the range as before.
    Held.reset();
    const auto Again = Client->Command("PASV");
    ASSERT_TRUE(Again.starts_with("227 ")) << Again;
    EXPECT_EQ(PasvPort(Again), HeldPort);
}

} // namespace
