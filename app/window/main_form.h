#pragma once

#include "app/request_log.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace dualserv {

class TWindowServers;

// The "Servers" window: the HTTP request log, a status line that names each server's port and
// whether it runs, and the Exit button.
class TForm1 : public QWidget, public TRequestLog {
public:
    TForm1();

    // Runs once after the window and the servers exist: starts the FTP server and shows the
    // servers' state. A failure is shown in a message box and the window goes on without FTP.
    void FormCreate(TWindowServers& servers);
    // Any thread; the line is appended on the window's thread, in hand-over order.
    void AppendLogLine(std::string_view text) override;

    QLabel* Label1;
    QPlainTextEdit* Memo1;
    QPushButton* Button1;
    QLabel* StatusLabel;

private:
    // Ends the process at once: nothing is shut down, connections are cut by the system.
    [[noreturn]] static void Button1Click();
};

} // namespace dualserv
