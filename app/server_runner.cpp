/*
 * Takes the servers from settings to exit code. The settings come from the file, command-line
 * options are laid over them, and the TLS context is loaded before a host is made from them.
 * Control then goes to the window, or to the headless path when that was asked for or no display
 * exists. There the FTP loop holds the calling thread while the HTTP host stays alive beside it.
 */
#include "app/server_runner.h"

#include "app/descriptor_limit.h"
#include "app/ftp_host.h"
#include "app/headless_log.h"
#include "app/http_host.h"
#include "app/settings_loader.h"
#include "app/settings_location.h"
#include "app/settings_reload.h"
#include "app/tls_setup.h"
#include "app/window/window_entry.h"
#include "app/window_launcher.h"
#include "platform/tls/tls_errors.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace dualserv {
namespace {

constexpr int WindowModuleMissing = 1;
constexpr int TlsSetupFailed = 2;

// A variable set to an empty string counts as unset.
bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// A display exists when X11 or Wayland is there, or a Qt platform was chosen on purpose (such as
// "offscreen").
bool HasDisplay() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

// The options go on last, so they win over the file and over the defaults used when there is none:
// port 21 in the file and 2121 on the command line give 2121. A given 0 counts too.
TDualservSettings Settings(const TCommandLine& commandLine) {
    TDualservSettings settings = LoadSettings(FindSettingsFile(commandLine.ConfigFile), std::cerr);
    if (commandLine.FtpPort)
        settings.Ftp.Port = *commandLine.FtpPort;
    if (commandLine.HttpPort)
        settings.Http.Port = *commandLine.HttpPort;
    if (commandLine.HttpsPort)
        settings.Http.HttpsPort = *commandLine.HttpsPort;
    if (commandLine.HttpFolder)
        settings.Http.Folder = *commandLine.HttpFolder;
    return settings;
}

// Locals go in reverse order, FTP, then HTTP, then the log, so the log outlives the HTTP host that
// was given it.
int RunHeadless(const TDualservSettings& settings, const TCommandLine& commandLine) {
    THeadlessLog log;
    const std::unique_ptr<THttpHost> http = SwitchOnHttp(settings.Http, log);
    if (!http)
        return HttpStartFailed;
    TFtpHost ftp(settings.Ftp);
    ftp.OnReloadSignal = [&ftp, &commandLine] {
        ReloadSettings(ftp, commandLine.ConfigFile, std::cerr);
    };
    try {
        ftp.Start();
    } catch (const EFtpStartError& error) {
        // There is no return here: HTTP is already on and stays on without FTP.
        std::cerr << "dualserv: " << error.what() << std::endl;
    }
    ftp.RunHere();
    return 0;
}

} // namespace

int RunServers(const TCommandLine& commandLine, int& argc, char** argv) {
    // A client that resets its connection mid-download must cost only its own transfer: the
    // write, sendfile(2) or splice(2) to it then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();
    TDualservSettings settings = Settings(commandLine);
    try {
        LoadTlsContext(settings);
    } catch (const tls::ETlsSetupError& error) {
        // Unlike an unusable settings file, which falls back to the defaults, a TLS failure ends
        // the program.
        std::cerr << "dualserv: TLS: " << error.what() << std::endl;
        return TlsSetupFailed;
    }
    if (commandLine.Headless)
        return RunHeadless(settings, commandLine);
    if (!HasDisplay()) {
        std::cerr << "dualserv: no display (DISPLAY and WAYLAND_DISPLAY are unset): running "
                     "headless"
                  << std::endl;
        return RunHeadless(settings, commandLine);
    }
    try {
        return RunWithWindow(settings, commandLine, argc, argv);
    } catch (const EWindowModuleError& error) {
        std::cerr << "dualserv: " << error.what() << " (--headless runs without it)" << std::endl;
        return WindowModuleMissing;
    }
}

} // namespace dualserv
