/*
 * Runs the program's window mode in a fixed order: window, HTTP, FTP thread, FTP start, event
 * loop, shutdown.
 */
#include "app/window/main_form.h"
#include "app/window/window_entry.h"

#include <QApplication>
#include <QMessageBox>

extern "C" int DualservRunWindow(int* argc, char** argv, dualserv::TWindowServers* servers) {
    using namespace dualserv;
    QApplication application(*argc, argv);
    TForm1 Form1;
    // Switched on once the window exists, before the FTP settings; without it the window never
    // appears.
    const bool httpOn = servers->SwitchOnHttp(Form1, [&Form1](const char* message) {
        QMessageBox::critical(nullptr, Form1.windowTitle(), QString::fromLocal8Bit(message));
    });
    if (!httpOn)
        return HttpStartFailed;
    // The callback runs on the FTP thread, so quit is queued to the application's thread instead
    // of being called directly.
    servers->RunFtpOnOwnThread(
        [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
    Form1.FormCreate(*servers);
    Form1.show();
    const int exitCode = application.exec();
    // Must come before the return destroys Form1, which the servers log into.
    servers->Shutdown();
    return exitCode;
}
