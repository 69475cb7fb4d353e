#pragma once

// Arguments of PORT, EPRT, EPSV and REST, read the way clients of this server send them.

#include "ftp/control/ftp_types.h"
#include "ftp/data/data_errors.h"

#include <array>
#include <asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

// The six numbers of "h1,h2,h3,h4,p1,p2", each 0 to 255, and nothing else: a missing, empty or
// extra number, a blank or any trailing text raises EFtpArgumentError.
std::array<std::uint8_t, 6> ParsePortArgument(std::string_view Text);

// Network protocol numbers of EPRT and EPSV.
inline constexpr int NetworkIPv4 = 1;
inline constexpr int NetworkIPv6 = 2;

struct TEprtArgument {
    int Network = 0; // NetworkIPv4 or NetworkIPv6; other numbers are left to the caller
    asio::ip::address Address;
    std::uint16_t Port = 0;
};
// "<d>net<d>address<d>port<d>", the delimiter <d> being the first character (printable ASCII,
// usually "|"). The address must be of the family the network number names. Raises
// EFtpArgumentError on anything else; an unknown network number is returned with no address.
TEprtArgument ParseEprtArgument(std::string_view Text);

// EPSV's argument: empty (nullopt), "ALL" (any case) as 0, or a network number. Raises
// EFtpArgumentError on anything else.
std::optional<int> ParseEpsvArgument(std::string_view Text);

// The byte offset of REST: leading blanks skipped, digits read up to the first other character
// (none: 0). Raises EFtpArgumentError when the number does not fit in 64 bits.
std::int64_t ParseRestOffset(std::string_view Text);
