/*
 * Converts between the hex text of a transport address, the six bytes it stands for and the
 * printed line. Parsing has no error result: text that is short or holds a non-hex character
 * leaves the remaining bytes at zero.
 */
#include "nicaddr/mac_address.h"

#include <cstdio>
#include <optional>

namespace nicaddr {
namespace {

std::optional<std::uint8_t> HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

} // namespace

MacAddress ParseTransportAddress(std::string_view text) {
    constexpr std::size_t kDigitsPerField = 2;
    MacAddress address{};
    std::size_t position = 0;
    for (auto& byte : address) {
        std::size_t digits = 0;
        while (digits < kDigitsPerField && position < text.size()) {
            const auto value = HexDigitValue(text[position]);
            if (!value) {
                break;
            }
            // For "AC" the byte becomes 10, then 10 * 16 + 12 = 172 (0xAC); a lone "A" gives 0x0A.
            byte = static_cast<std::uint8_t>(byte * 16 + *value);
            ++digits;
            ++position;
        }
        if (digits == 0) {
            break;
        }
    }
    return address;
}

std::string FormatMacAddressLine(const MacAddress& a) {
    // The sample text sizes the buffer exactly, since sizeof counts the terminating null.
    char line[sizeof "MAC Address: 00-00-00-00-00-00"];
    std::snprintf(line, sizeof line, "MAC Address: %02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1], a[2],
                  a[3], a[4], a[5]);
    return line;
}

} // namespace nicaddr
