#pragma once

// Arguments of PORT and REST, read the way clients of this server have always sent them.

#include "ftp/control/ftp_types.h"
#include "ftp/data/data_errors.h"

#include <array>
#include <cstdint>
#include <string_view>

// The six numbers of "h1,h2,h3,h4,p1,p2". Blanks around a number are skipped, a missing number
// reads as 0 and one trailing comma is accepted; any other character after a number, or a number
// beyond 32 bits, raises EFtpArgumentError.
std::array<std::int32_t, 6> ParsePortArgument(std::string_view Text);

// The byte offset of REST: leading blanks skipped, digits read up to the first other character
// (none: 0). Raises EFtpArgumentError when the number does not fit in 64 bits.
std::int64_t ParseRestOffset(std::string_view Text);
