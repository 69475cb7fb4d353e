#pragma once

#include "app/command_line.h"

namespace dualserv {

// `dualserv cert [--config FILE] [--force] [HOST]`: makes a self-signed certificate and key for
// HOST (by default this machine's host name), writes them as cert.pem and key.pem beside the
// settings file that `passwd` changes, and sets [tls] certificate and key there. Existing files
// are only replaced with --force. Returns the process exit code; errors go to stderr.
int RunCertCommand(const TCommandLine& commandLine);

} // namespace dualserv
