#pragma once

#include "app/request_log.h"

#include <functional>
#include <string>

// The seam between the program and its window module (libdualserv_window.so, beside the program
// file). The program loads the module only to run with a window, so that headless it never loads
// Qt. The module reaches the servers through virtual calls alone, so it needs none of the
// program's symbols; the program looks up one of the module's, the entry point below.

namespace dualserv {

// Exit status when the HTTP server cannot start.
constexpr int HttpStartFailed = 1;
// The entry point's name, for dlsym.
constexpr const char* RunWindowSymbol = "DualservRunWindow";

// The servers as the window drives them; the program owns them. Not thread-safe: the window's
// thread calls them.
class TWindowServers {
public:
    virtual ~TWindowServers() = default;

    // Opens the served folder and switches the HTTP server on, logging into `log`. On failure
    // tells why on stderr and through `tell`, and returns false.
    virtual bool SwitchOnHttp(TRequestLog& log, const std::function<void(const char*)>& tell) = 0;
    // Creates the FTP server from the settings and runs its engine on a thread of its own;
    // `onTerminationSignal` runs on that thread when SIGINT or SIGTERM arrives.
    virtual void RunFtpOnOwnThread(std::function<void()> onTerminationSignal) = 0;
    // Sets the banner and switches the FTP server on. Raises an error that names FTP and its
    // port, also told on stderr.
    virtual void StartFtp() = 0;
    // Each server's port and whether it runs, one line per server ("FTP port 21: running").
    virtual std::string StatusText() const = 0;
    // Stops and destroys the FTP server, then switches the HTTP server off: afterwards nothing
    // writes to the log any more.
    virtual void Shutdown() = 0;
};

} // namespace dualserv

extern "C" {
// Runs the window until it closes and returns the exit status. `argc` and `argv` are the
// program's, for Qt.
int DualservRunWindow(int* argc, char** argv, dualserv::TWindowServers* servers);
using TDualservRunWindow = decltype(&DualservRunWindow);
}
