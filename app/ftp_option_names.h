#pragma once

#include "ftp/control/ftp_types.h"

#include <optional>
#include <string>
#include <string_view>

namespace dualserv {

// FTP server options by the names the settings file uses: the option's name without its
// "ftps" prefix ("CwdCheck", "CdupHome", ...), case as written.
std::optional<TFtpsOption> FtpOptionByName(std::string_view name);
// "CwdCheck, CdupHome" for a set; every known name for FtpOptionNameList().
std::string FtpOptionNames(const TFtpsOptions& options);
std::string FtpOptionNameList();

} // namespace dualserv
