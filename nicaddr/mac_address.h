#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nicaddr {

using MacAddress = std::array<std::uint8_t, 6>;

// Reads six consecutive fields of at most two hex digits each (either case, no separators).
// Reading stops at the first field without a digit; the bytes the text does not supply are 0.
MacAddress ParseTransportAddress(std::string_view text);

// "MAC Address: 00-04-AC-1E-2F-3B", without the line end.
std::string FormatMacAddressLine(const MacAddress& address);

} // namespace nicaddr
