#pragma once

#include "app/command_line.h"

namespace dualserv {

// Reads the settings, starts the servers with the window or headless, and runs until the window
// closes or SIGINT/SIGTERM arrives. Returns the process exit code.
int RunServers(const TCommandLine& commandLine, int& argc, char** argv);

} // namespace dualserv
