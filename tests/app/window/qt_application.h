#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace dualserv::testing {

// The one QApplication of the test process, made on first use; offscreen unless the environment
// names another platform.
inline QApplication& Application() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Runs the event loop until the condition holds; false after the timeout.
inline bool ProcessEventsUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Saves a picture of the window for a person to look at: into tests/artifacts of the source tree,
// unless DUALSERV_ARTIFACTS names another folder. False when it cannot be written.
inline bool SaveScreenshot(QWidget& window, const std::string& fileName) {
    const char* configured = std::getenv("DUALSERV_ARTIFACTS");
    const std::filesystem::path folder = configured ? configured : DUALSERV_ARTIFACTS_DIR;
    std::filesystem::create_directories(folder);
    return window.grab().save(QString::fromStdString((folder / fileName).string()));
}

} // namespace dualserv::testing
