#pragma once

#include "app/ftp_host.h"

#include <optional>
#include <ostream>
#include <string>

namespace dualserv {

// SIGHUP: rereads the settings file (looked for as at start, with the same --config) and hands
// the FTP accounts and the transfer log to `ftp`, so that a new account logs in at once and a
// rotated log is reopened; sessions and transfers go on. A file with mistakes changes nothing
// but the reopening of the log, and says why on `errors`. Engine thread.
void ReloadSettings(TFtpHost& ftp, const std::optional<std::string>& configOption,
                    std::ostream& errors);

} // namespace dualserv
