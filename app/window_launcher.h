#pragma once

#include "app/command_line.h"
#include "app/settings.h"

#include <stdexcept>

namespace dualserv {

// The window module cannot be loaded; the message says what is missing.
class EWindowModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads the window module from the program's folder and runs the servers with the window until
// it closes. Returns the exit status. Raises EWindowModuleError, before anything has started,
// when the module or its entry point cannot be loaded.
int RunWithWindow(const TDualservSettings& settings, const TCommandLine& commandLine, int& argc,
                  char** argv);

} // namespace dualserv
