/*
 * Builds the TForm1 window and checks its layout, its log, its status line and its Exit button.
 * Server tests prepare a TServersForWindow, start the servers they need and only then hand it to
 * FormCreate, which shows start errors and fills the status line. No event loop runs in between,
 * so lines logged by other threads reach Memo1 only while a test processes events.
 */
#include "app/servers_for_window.h"
#include "app/window/main_form.h"
#include "platform/tls/server_context.h"
#include "qt_application.h"
#include "support/tls_test_files.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace dualserv {
namespace {

// The widgets that Tab visits, in order, starting from the window.
std::vector<QWidget*> TabStops(QWidget& window) {
    // The focus chain is a ring, so the walk ends when it comes back to the window. The test uses
    // isHidden and not isVisible because the window has not been shown yet: isVisible would be
    // false for every child, while isHidden is true only for widgets hidden on purpose.
    std::vector<QWidget*> stops;
    for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->isHidden())
            stops.push_back(w);
    return stops;
}

// Every test gets its own window. Members are constructed in the order they are declared, so
// application_ must stay above Form1: Qt needs a QApplication before the first widget.
class MainForm : public ::testing::Test {
protected:
    QApplication& application_ = testing::Application(); // before any widget
    TForm1 Form1;
};

TEST_F(MainForm, LooksAsDesigned) {
    EXPECT_EQ(Form1.windowTitle(), "Servers");
    EXPECT_EQ(Form1.size(), QSize(339, 472));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(Form1.minimumSize(), Form1.maximumSize()) << "resizable";
    const Qt::WindowFlags flags = Form1.windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(Form1.font().pixelSize(), 11);

    EXPECT_EQ(Form1.Label1->text(), "HTTP Log:");
    EXPECT_EQ(Form1.Label1->pos(), QPoint(8, 16));
    // The caption is measured with the font actually in use, because its size can differ from one
    // machine to another.
    const QSize caption = Form1.Label1->fontMetrics().size(0, Form1.Label1->text());
    EXPECT_GE(Form1.Label1->width(), caption.width()) << "caption clipped";
    EXPECT_GE(Form1.Label1->height(), caption.height()) << "caption clipped";
    EXPECT_LE(Form1.Label1->geometry().bottom(), Form1.Memo1->geometry().top());

    EXPECT_EQ(Form1.Memo1->geometry(), QRect(8, 32, 321, 401));
    EXPECT_TRUE(Form1.Memo1->isReadOnly());
    EXPECT_TRUE(Form1.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(Form1.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Form1.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    EXPECT_EQ(Form1.Button1->text(), "Exit");
    EXPECT_EQ(Form1.Button1->geometry(), QRect(256, 440, 75, 25));

    // The status line sits in the strip below the log, beside Exit, and takes no Tab stop.
    const QRect status = Form1.StatusLabel->geometry();
    EXPECT_TRUE(Form1.rect().contains(status));
    EXPECT_FALSE(status.intersects(Form1.Memo1->geometry()));
    EXPECT_FALSE(status.intersects(Form1.Button1->geometry()));
    // The log ends at y = 433 (32 + 401) and the window at 472, so the label has 39 pixels to hold
    // its FTP and HTTP lines.
    EXPECT_GE(status.height(), 2 * Form1.StatusLabel->fontMetrics().height()) << "two lines";

    EXPECT_EQ(TabStops(Form1), (std::vector<QWidget*>{Form1.Memo1, Form1.Button1}));
    // Otherwise the memo could take Tab as input, and the keyboard would not get from it to
    // Button1.
    EXPECT_TRUE(Form1.Memo1->tabChangesFocus());
}

// Lines handed over by many threads at once must all arrive, whole, each thread's in its order.
TEST_F(MainForm, AppendLogLineFromManyThreads) {
    constexpr int Threads = 8;
    constexpr int LinesPerThread = 1000;
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < LinesPerThread; ++i)
                Form1.AppendLogLine("thread " + std::to_string(t) + " line " + std::to_string(i) +
                                    " GET/index.html");
        });
    // The window's thread waits here without processing events, so AppendLogLine must return
    // without waiting for that thread; if it waited, this join would never end.
    for (auto& writer : writers)
        writer.join();
    ASSERT_TRUE(testing::ProcessEventsUntil(
        [this] { return Form1.Memo1->blockCount() >= Threads * LinesPerThread; }));
    // One more round lets surplus lines arrive, so that the exact count of 8000 below catches
    // duplicates too.
    QCoreApplication::processEvents();

    const QStringList lines = Form1.Memo1->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), Threads * LinesPerThread);
    // Holds the line number expected next from each thread. Threads may interleave freely, but
    // each one's own numbers must run 0, 1, 2 and so on.
    std::vector<int> next(Threads, 0);
    for (const QString& line : lines) {
        const QStringList words = line.split(' ');
        ASSERT_EQ(words.size(), 5) << line.toStdString();
        const int thread = words[1].toInt();
        ASSERT_EQ(words[3].toInt(), next.at(thread)) << "out of order: " << line.toStdString();
        ASSERT_EQ(words[4], "GET/index.html");
        ++next[thread];
    }
}

// The FTP port is taken: the error, naming FTP and its port, is shown in a message box, and the
// window goes on with the status line saying that FTP does not run.
TEST_F(MainForm, FtpStartFailureIsShownAndTheWindowGoesOn) {
    asio::io_context io;
    // Port 0 lets the system pick a free port, and the listening acceptor holds it until the test
    // ends, so the FTP server cannot bind it.
    asio::ip::tcp::acceptor blocker(io, {asio::ip::make_address("127.0.0.1"), 0});
    const int taken = blocker.local_endpoint().port();
    TDualservSettings settings;
    settings.Ftp.Address = "127.0.0.1";
    settings.Ftp.Port = taken;
    TServersForWindow servers(settings);
    servers.RunFtpOnOwnThread({});

    QString shown;
    // The message box is modal and keeps FormCreate from returning until it is closed. The timer
    // is therefore set beforehand: it fires inside the box's own event loop, notes the text and
    // accepts the box. If no box appears, shown stays empty and the check below fails.
    QTimer::singleShot(0, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    Form1.FormCreate(servers);
    EXPECT_TRUE(shown.startsWith(QString("FTP server not started on 127.0.0.1:%1: ").arg(taken)))
        << shown.toStdString();
    EXPECT_TRUE(
        Form1.StatusLabel->text().startsWith(QString("FTP port %1: not running\n").arg(taken)))
        << Form1.StatusLabel->text().toStdString();
    Form1.show();
    EXPECT_TRUE(Form1.isVisible());
    EXPECT_TRUE(testing::SaveScreenshot(Form1, "window_ftp_not_running.png"));
}

// Both servers on loopback, on ports the system picks.
TDualservSettings LoopbackSettings() {
    TDualservSettings settings;
    settings.Ftp.Address = "127.0.0.1";
    settings.Ftp.Port = 0;
    settings.Ftp.Drives['C'] = ::testing::TempDir();
    settings.Http.Address = "127.0.0.1";
    settings.Http.Port = 0;
    settings.Http.Folder = ::testing::TempDir();
    return settings;
}

// Both servers run: the status line names the ports they listen on.
TEST_F(MainForm, StatusLineNamesThePortsOfRunningServers) {
    const TDualservSettings settings = LoopbackSettings();
    TServersForWindow servers(settings);
    ASSERT_TRUE(servers.SwitchOnHttp(Form1, {}));
    servers.RunFtpOnOwnThread({});
    Form1.FormCreate(servers);
    Form1.show();

    const QStringList lines = Form1.StatusLabel->text().split('\n');
    ASSERT_EQ(lines.size(), 2) << Form1.StatusLabel->text().toStdString();
    // The pattern does not allow 0, the port in the settings, so the line must show the port that
    // was really bound.
    EXPECT_TRUE(QRegularExpression("^FTP port [1-9][0-9]*: running$").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression("^HTTP port [1-9][0-9]*: running$").match(lines[1]).hasMatch())
        << lines[1].toStdString();
    for (const QString& line : lines)
        EXPECT_LE(Form1.StatusLabel->fontMetrics().horizontalAdvance(line),
                  Form1.StatusLabel->width())
            << "clipped: " << line.toStdString();

    EXPECT_TRUE(testing::SaveScreenshot(Form1, "window_status.png"));
}

// The HTTPS port goes on the HTTP line, unclipped: the window has room for two lines only.
TEST_F(MainForm, StatusLineNamesTheHttpsPortBesideTheHttpPort) {
    const testing::TTlsTestFiles files;
    TDualservSettings settings = LoopbackSettings();
    // An HTTPS port of 0 is still a request for a port, picked by the system; without HTTPS the
    // field would be nullopt. The settings are not parsed from a file here, so the test loads the
    // certificate and key into TlsContext itself.
    settings.Http.HttpsPort = 0;
    settings.Http.TlsContext = tls::TServerContext::Load(files.Certificate(), files.Key());
    TServersForWindow servers(settings);
    ASSERT_TRUE(servers.SwitchOnHttp(Form1, {}));
    servers.RunFtpOnOwnThread({});
    Form1.FormCreate(servers);
    Form1.show();

    const QStringList lines = Form1.StatusLabel->text().split('\n');
    ASSERT_EQ(lines.size(), 2) << Form1.StatusLabel->text().toStdString();
    EXPECT_TRUE(QRegularExpression("^HTTP [1-9][0-9]*, HTTPS [1-9][0-9]*: running$")
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
    // The widest line the ports can make.
    const QString widest = "HTTP 65535, HTTPS 65535: not running";
    // The ports picked in this run may have fewer digits, so the width is checked against this
    // text and not against the line on show.
    EXPECT_LE(Form1.StatusLabel->fontMetrics().horizontalAdvance(widest),
              Form1.StatusLabel->width());
}

TEST_F(MainForm, ExitEndsTheProcessAtOnce) {
    // The threadsafe style starts the test program afresh for the child process, which avoids
    // forking while threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child, so the exit does not end the test run. Only an exit with code 0
    // passes: std::abort ends the child by a signal, which ExitedWithCode does not accept.
    EXPECT_EXIT(
        {
            Form1.show();
            Form1.Button1->click();
            std::abort(); // reached only when Exit did not end the process
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace dualserv
