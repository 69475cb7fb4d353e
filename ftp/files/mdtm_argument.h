#pragma once

// The argument of MDTM and MFMT: an optional client stamp, for MDTM an optional zone offset right
// after it, then the name. "20070101120000+60 report.txt", "20070101120000 a.txt", "a.txt".

#include "ftp/files/ftp_time.h"

#include <string>
#include <string_view>

// Names longer than this are cut.
inline constexpr std::size_t MdtmMaxNameLength = 999;

struct TMdtmArgument {
    bool HasTime = false; // a stamp of 14 to 18 digits and full stops starts the argument
    bool BadTime = false; // that stamp is malformed, invalid or before 1900-01-09
    bool TimeIsUtc = false;
    CalendarTime Time; // with the zone offset applied; meaningful when HasTime and not BadTime
    std::string Name;
};

TMdtmArgument ParseMdtmArgument(std::string_view Params, bool IsMfmt);
