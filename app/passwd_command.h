#pragma once

#include "app/command_line.h"

namespace dualserv {

// `dualserv passwd [--config FILE] [--delete] USER`: adds an FTP account or changes its
// password (read from the terminal or standard input, never from the command line), or deletes
// it. Returns the process exit code; errors go to stderr without the password.
int RunPasswdCommand(const TCommandLine& commandLine);

} // namespace dualserv
