#pragma once

#include "ftp/control/ftp_types.h"

#include <initializer_list>
#include <string_view>

// Removes leading and trailing blanks and control characters (every byte up to and including
// the space).
TFtpString TrimBlanks(std::string_view Text);
// ASCII upper case; other bytes unchanged.
TFtpString UpperCase(std::string_view Text);
// Replaces each "%s" or "%d" of Format, in order, with the next of Args (numbers are passed as
// their decimal text).
TFtpString FormatReply(std::string_view Format, std::initializer_list<std::string_view> Args);
