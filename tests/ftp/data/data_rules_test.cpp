// Pure rules of data connections: PORT and REST arguments, announced addresses, the port range.
#include "ftp/control/ftp_server.h"
#include "ftp/data/pasv_address.h"
#include "ftp/data/transfer_arguments.h"

#include <gtest/gtest.h>

namespace {

// Checks the parsers and address rules behind data connections by calling them directly, with no
// session or socket traffic. Malformed arguments must end in an exception, while some odd but
// accepted forms have a fixed result that callers can build on. The last group uses a server
// object whose io_context is never run, since setting a passive port range and taking ports from
// it needs no engine.
TEST(PortArgument, ReadsExactlySixNumbersFrom0To255AndNothingElse) {
    using Numbers = std::array<std::uint8_t, 6>;
    EXPECT_EQ(ParsePortArgument("10,0,0,1,4,1"), (Numbers{10, 0, 0, 1, 4, 1}));
    EXPECT_EQ(ParsePortArgument("255,255,255,255,255,255"),
              (Numbers{255, 255, 255, 255, 255, 255}));
    // Leading zeros are still decimal: 010 is 10, not octal 8.
    EXPECT_EQ(ParsePortArgument("010,0,0,001,4,0"), (Numbers{10, 0, 0, 1, 4, 0}));
    // Spaces, signs and other separators are refused, and a number too long for 32 bits must not
    // wrap round into the valid range.
    for (const char* Bad :
         {"", "10,0,0,1,4", "10,0,0", "10,0,0,1,4,1,", "10,0,0,1,4,1,7", "256,0,0,1,4,1",
          "10,0,0,1,4,256", "10,0,0,1,4,99999999999", "10,0,0,1,4,1 x", "10,0,0,1,4,1x",
          " 10,0,0,1,4,1", "10, 0,0,1,4,1", "10,0,0,1,4,1 ", "10,,0,1,4,1", "10;0,0,1,4,1",
          "-1,0,0,1,4,1", "+1,0,0,1,4,1"}) {
        SCOPED_TRACE(Bad);
        EXPECT_THROW(ParsePortArgument(Bad), EFtpArgumentError);
    }
}

TEST(EprtArgument, ReadsNetworkAddressAndPortBetweenDelimiters) {
    const auto V4 = ParseEprtArgument("|1|132.235.1.2|6275|");
    EXPECT_EQ(V4.Network, NetworkIPv4);
    EXPECT_EQ(V4.Address.to_string(), "132.235.1.2");
    EXPECT_EQ(V4.Port, 6275);
    // The first character sets the delimiter, so an exclamation mark serves as well as a bar.
    const auto V6 = ParseEprtArgument("!2!1080::8:800:200C:417A!5282!");
    // The address is compared in its printed form, which has lower-case hex digits.
    EXPECT_EQ(V6.Address.to_string(), "1080::8:800:200c:417a");
    // With an unknown network the address is not examined, so even this text does not throw.
    EXPECT_EQ(ParseEprtArgument("|9|anything|1|").Network, 9); // for the caller's 522 reply
    for (const char* Bad : {"", "|", "|1|132.235.1.2|6275", "|1|132.235.1.2|6275|x", "|1|::1|80|",
                            "|2|127.0.0.1|80|", "|1|1.2.3.4|65536|", "|1|1.2.3.4|-1|",
                            "|1|1.2.3.4||", " 1 1.2.3.4 80 ", "|x|1.2.3.4|80|"}) {
        SCOPED_TRACE(Bad);
        EXPECT_THROW(ParseEprtArgument(Bad), EFtpArgumentError);
    }
}

TEST(EpsvArgument, NothingAllOrANetworkNumber) {
    EXPECT_EQ(ParseEpsvArgument(""), std::nullopt);
    // Zero stands for ALL in any case of letters tried here in lower case, which keeps it apart
    // from no argument at all.
    EXPECT_EQ(ParseEpsvArgument("all"), 0);
    EXPECT_EQ(ParseEpsvArgument("2"), 2);
    EXPECT_THROW(ParseEpsvArgument("1x"), EFtpArgumentError);
    EXPECT_THROW(ParseEpsvArgument("ALLE"), EFtpArgumentError);
}

TEST(RestArgument, DigitsUpToTheFirstOtherCharacter) {
    struct Case {
        const char* Text;
        std::int64_t Expected;
    };
    // Leading spaces are skipped, and text without leading digits counts as offset 0 instead of an
    // error.
    for (const Case& Row : std::initializer_list<Case>{{"0", 0},
                                                       {"", 0},
                                                       {"abc", 0},
                                                       {"12x", 12},
                                                       {"  100", 100},
                                                       {"9223372036854775807", INT64_MAX}}) {
        SCOPED_TRACE(Row.Text);
        EXPECT_EQ(ParseRestOffset(Row.Text), Row.Expected);
    }
    // One more than the largest 64-bit offset is refused, not clamped.
    EXPECT_THROW(ParseRestOffset("9223372036854775808"), EFtpArgumentError);
}

TEST(PasvAddress, PrivateAddressesAndSubnets) {
    EXPECT_TRUE(IsPrivateIpAddress({10, 1, 2, 3}));
    EXPECT_TRUE(IsPrivateIpAddress({172, 16, 0, 5}));
    EXPECT_FALSE(IsPrivateIpAddress({172, 20, 0, 5})); // only 172.16 counts
    EXPECT_TRUE(IsPrivateIpAddress({192, 168, 1, 5}));
    EXPECT_FALSE(IsPrivateIpAddress({192, 169, 1, 5}));
    std::vector<TInterfaceAddress> Subnets{{{192, 168, 1, 1}, {255, 255, 255, 0}}};
    EXPECT_TRUE(IsAddressInSubnets({192, 168, 1, 77}, Subnets));
    EXPECT_FALSE(IsAddressInSubnets({192, 168, 2, 77}, Subnets));
    EXPECT_TRUE(IsAddressInLocalSubnet({127, 0, 0, 9})); // lo is 127.0.0.1/8 on every machine
}

TEST(PasvAddress, OptionsDecideWhetherPasvIpAddrIsAnnounced) {
    TFtpsOptions InLan{ftpsNoPasvIpAddrInLan};
    EXPECT_FALSE(UsePasvIpAddr({192, 168, 1, 5}, "203.0.113.9", InLan));
    // The option holds the address back only for clients that count as private, and 172.20 does
    // not.
    EXPECT_TRUE(UsePasvIpAddr({172, 20, 0, 5}, "203.0.113.9", InLan));
    EXPECT_FALSE(UsePasvIpAddr({172, 20, 0, 5}, "", InLan));
    EXPECT_TRUE(UsePasvIpAddr({192, 168, 1, 5}, "203.0.113.9", {}));
    EXPECT_FALSE(UsePasvIpAddr({127, 0, 0, 9}, "203.0.113.9", {ftpsNoPasvIpAddrSameSubnet}));
    for (const char* Bad : {"0.0.0.0", "255.255.255.255", "example", "1.2.3"}) {
        SCOPED_TRACE(Bad);
        EXPECT_THROW(ParsePasvIpAddr(Bad), EPasvError);
    }
    // The last two numbers are the port in bytes: 195 * 256 + 81 = 50001.
    EXPECT_EQ(FormatPasvReply(ParsePasvIpAddr("203.0.113.9"), 50001),
              "227 Entering Passive Mode (203,0,113,9,195,81).");
}

TEST(PasvPortRange, SettersCheckValuesAndTakenPorts) {
    asio::io_context Io;
    TFtpServer Server(Io);
    EXPECT_THROW(Server.SetPasvPortRangeStart(65536), EPasvRangeError);
    EXPECT_THROW(Server.SetPasvPortRangeSize(-1), EPasvRangeError);
    try {
        Server.SetPasvPortRangeSize(70000);
    } catch (const std::exception& Failure) {
        EXPECT_STREQ(Failure.what(), "Invalid PasvPortRangeSize 70000.");
    }
    EXPECT_EQ(Server.AllocatePasvPort(), "0"); // no range: the system picks
    Server.SetPasvPortRangeStart(50000);
    // Three ports from 50000 on: 50000, 50001 and 50002.
    Server.SetPasvPortRangeSize(3);
    EXPECT_EQ(Server.AllocatePasvPort(), "50000");
    EXPECT_EQ(Server.AllocatePasvPort(), "50001");
    try {
        // A size of 1 would leave only 50000 in the range while 50001 is taken.
        Server.SetPasvPortRangeSize(1);
        ADD_FAILURE() << "shrank below a taken port";
    } catch (const FtpServerException& Failure) {
        EXPECT_STREQ(Failure.what(), "Unable to change PasvPortRangeSize when port is in use.");
    }
    Server.SetPasvPortRangeSize(2); // above every taken port
    // Both remaining ports are taken. The empty string means that none is free, unlike "0", which
    // lets the system choose.
    EXPECT_EQ(Server.AllocatePasvPort(), "");
    // The start cannot move either while ports are taken.
    EXPECT_THROW(Server.SetPasvPortRangeStart(40000), FtpServerException);
    Server.SetPasvPortRangeStart(50000); // the same value changes nothing
}

} // namespace
