#include "app/servers_for_window.h"
#include "app/window/main_form.h"
#include "qt_application.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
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
    std::vector<QWidget*> stops;
    for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->isHidden())
            stops.push_back(w);
    return stops;
}

class MainForm : public ::testing::Test {
protected:
    QApplication& application_ = testing::Application(); // before any widget
    TForm1 Form1;
};

TEST_F(MainForm, LooksAsDesigned) {
    EXPECT_EQ(Form1.windowTitle(), "Servers");
    EXPECT_EQ(Form1.size(), QSize(339, 472));
    EXPECT_EQ(Form1.minimumSize(), Form1.maximumSize()) << "resizable";
    const Qt::WindowFlags flags = Form1.windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(Form1.font().pixelSize(), 11);

    EXPECT_EQ(Form1.Label1->text(), "HTTP Log:");
    EXPECT_EQ(Form1.Label1->pos(), QPoint(8, 16));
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

    EXPECT_EQ(TabStops(Form1), (std::vector<QWidget*>{Form1.Memo1, Form1.Button1}));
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
    for (auto& writer : writers)
        writer.join();
    ASSERT_TRUE(testing::ProcessEventsUntil(
        [this] { return Form1.Memo1->blockCount() >= Threads * LinesPerThread; }));
    QCoreApplication::processEvents();

    const QStringList lines = Form1.Memo1->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), Threads * LinesPerThread);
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

// The FTP port is taken: the error is shown in a message box and the window goes on.
TEST_F(MainForm, FtpStartFailureIsShownAndTheWindowGoesOn) {
    asio::io_context io;
    asio::ip::tcp::acceptor blocker(io, {asio::ip::make_address("127.0.0.1"), 0});
    TDualservSettings settings;
    settings.Ftp.Address = "127.0.0.1";
    settings.Ftp.Port = blocker.local_endpoint().port();
    TServersForWindow servers(settings);
    servers.RunFtpOnOwnThread({});

    QString shown;
    QTimer::singleShot(0, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    Form1.FormCreate(servers);
    EXPECT_FALSE(shown.isEmpty()) << "no message box";
    Form1.show();
    EXPECT_TRUE(Form1.isVisible());
}

TEST_F(MainForm, ExitEndsTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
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
