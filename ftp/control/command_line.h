#pragma once

#include "ftp/control/ftp_types.h"

#include <string_view>

// Drops Telnet commands: a byte 255 (IAC) and the byte after it go, except that 255 255 leaves
// one 255.
TFtpString RemoveTelnetControls(std::string_view Line);

// True when the line holds a control character: a C0 byte (NUL, TAB, CR, ...) or DEL.
bool HasControlCharacters(std::string_view Line);

struct TCommandLineParts {
    TFtpString Keyword; // upper case; empty when the line starts with no letter or digit
    TFtpString Params;  // the rest after the blanks that follow the keyword, unchanged
};

// Splits a command line: blanks (spaces, TABs), then the keyword (ASCII letters and digits),
// then blanks, then the parameters.
TCommandLineParts SplitCommandLine(std::string_view Line);
