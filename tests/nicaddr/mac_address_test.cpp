#include "nicaddr/mac_address.h"

#include <gtest/gtest.h>

namespace nicaddr {
namespace {

struct AddressCase {
    const char* text;
    const char* line;
};

TEST(MacAddressLine, TransportAddressTextBecomesSixUpperCaseBytesInOrder) {
    const AddressCase cases[] = {
        {"0004AC1E2F3B", "MAC Address: 00-04-AC-1E-2F-3B"},
        {"00a0c9ffee01", "MAC Address: 00-A0-C9-FF-EE-01"},
        {"FfEe0102aB9c", "MAC Address: FF-EE-01-02-AB-9C"},
        {"000000000000", "MAC Address: 00-00-00-00-00-00"},
        // Fields hold at most two digits, so digits past the twelfth are not read.
        {"0102030405060708", "MAC Address: 01-02-03-04-05-06"},
        // Texts that do not hold twelve digits: the bytes they do not supply are 0.
        {"abc", "MAC Address: AB-0C-00-00-00-00"},
        {"", "MAC Address: 00-00-00-00-00-00"},
        {"01:02:03:04:05:06", "MAC Address: 01-00-00-00-00-00"},
        {"0102zz040506", "MAC Address: 01-02-00-00-00-00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatMacAddressLine(ParseTransportAddress(c.text)), c.line);
    }
}

} // namespace
} // namespace nicaddr
