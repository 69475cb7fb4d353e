#include "app/server_runner.h"

#include "app/ftp_host.h"
#include "app/headless_log.h"
#include "app/http_host.h"
#include "app/main_form.h"
#include "app/settings_loader.h"
#include "app/settings_location.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

namespace dualserv {
namespace {

constexpr int HttpStartFailed = 1;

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

// Opens the served folder and switches the HTTP server on. When that fails, tells why on stderr
// and through `tell` (when given) and returns none.
std::unique_ptr<THttpHost> SwitchOnHttp(const THttpSettings& settings, TRequestLog& log,
                                        const std::function<void(const char*)>& tell = {}) {
    try {
        auto http = std::make_unique<THttpHost>(settings, log);
        http->Start();
        return http;
    } catch (const std::exception& error) {
        std::cerr << "dualserv: HTTP server not started: " << error.what() << std::endl;
        if (tell)
            tell(error.what());
        return nullptr;
    }
}

int RunWithWindow(const TDualservSettings& settings, int& argc, char** argv) {
    QApplication application(argc, argv);
    TForm1 Form1;
    // Switched on once the window exists, before the FTP settings; without it the window never
    // appears.
    const std::unique_ptr<THttpHost> http =
        SwitchOnHttp(settings.Http, Form1, [&Form1](const char* message) {
            QMessageBox::critical(nullptr, Form1.windowTitle(), QString::fromLocal8Bit(message));
        });
    if (!http)
        return HttpStartFailed;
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
    THeadlessLog log;
    const std::unique_ptr<THttpHost> http = SwitchOnHttp(settings.Http, log);
    if (!http)
        return HttpStartFailed;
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
