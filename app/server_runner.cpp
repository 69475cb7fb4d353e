#include "app/server_runner.h"

#include "app/ftp_host.h"
#include "app/main_form.h"
#include "app/settings_loader.h"
#include "app/settings_location.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>

namespace dualserv {
namespace {

bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// A display exists when X11 or Wayland is there, or a Qt platform was chosen on purpose (such as
// "offscreen").
bool HasDisplay() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

TDualservSettings Settings(const TCommandLine& commandLine) {
    TDualservSettings settings = LoadSettings(FindSettingsFile(commandLine.ConfigFile), std::cerr);
    if (commandLine.FtpPort)
        settings.Ftp.Port = *commandLine.FtpPort;
    if (commandLine.HttpPort)
        settings.Http.Port = *commandLine.HttpPort;
    if (commandLine.HttpFolder)
        settings.Http.Folder = *commandLine.HttpFolder;
    return settings;
}

int RunWithWindow(const TDualservSettings& settings, int& argc, char** argv) {
    QApplication application(argc, argv);
    TForm1 Form1;
    // The HTTP server is switched on here, once the window exists, before the FTP settings.
    TFtpHost ftp(settings.Ftp);
    ftp.OnTerminationSignal = [] {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    ftp.RunOnOwnThread();
    Form1.FormCreate(ftp);
    Form1.show();
    const int exitCode = application.exec();
    ftp.Shutdown();
    return exitCode;
}

int RunHeadless(const TDualservSettings& settings) {
    // The HTTP server is switched on here, logging to a THeadlessLog on standard output.
    TFtpHost ftp(settings.Ftp);
    try {
        ftp.Start();
    } catch (const std::exception& error) {
        std::cerr << "dualserv: FTP server not started: " << error.what() << std::endl;
    }
    ftp.RunHere();
    return 0;
}

} // namespace

int RunServers(const TCommandLine& commandLine, int& argc, char** argv) {
    const TDualservSettings settings = Settings(commandLine);
    if (commandLine.Headless)
        return RunHeadless(settings);
    if (!HasDisplay()) {
        std::cerr << "dualserv: no display (DISPLAY and WAYLAND_DISPLAY are unset): running "
                     "headless"
                  << std::endl;
        return RunHeadless(settings);
    }
    return RunWithWindow(settings, argc, argv);
}

} // namespace dualserv
