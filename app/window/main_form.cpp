/*
 * Builds a fixed-size window around a read-only log and ties it to the servers. The constructor
 * lays out the widgets; FormCreate then starts FTP and fills the status line, so it has to run on
 * the window's thread. Log text may come from other threads and reaches the widget only through
 * the event queue.
 */
#include "app/window/main_form.h"

#include "app/window/window_entry.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <optional>
#include <unistd.h>

namespace dualserv {
namespace {

constexpr QSize ClientSize(339, 472);
constexpr QPoint ScreenPosition(192, 124);
constexpr int FontPixelHeight = 11;

} // namespace

// Each child widget gets the form as its parent, so Qt deletes it with the form and the raw
// pointers need no delete.
TForm1::TForm1()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      Label1(new QLabel(QStringLiteral("HTTP Log:"), this)), Memo1(new QPlainTextEdit(this)),
      Button1(new QPushButton(QStringLiteral("Exit"), this)), StatusLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Servers"));
    setFixedSize(ClientSize);
    move(ScreenPosition);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(FontPixelHeight);
    setFont(font);
    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);
    setAutoFillBackground(true);

    Label1->setObjectName(QStringLiteral("Label1"));
    // The design's 53 x 13 fits the caption in its own font; a substitute font may need more.
    const QSize caption = Label1->sizeHint();
    // The design size is a minimum: a caption measuring 60 x 12 gives a label of 60 x 13.
    Label1->setGeometry(8, 16, std::max(53, caption.width()), std::max(13, caption.height()));

    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 32, 321, 401);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setTabChangesFocus(true);

    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(256, 440, 75, 25);
    connect(Button1, &QPushButton::clicked, this, [] { Button1Click(); });

    // Beside the Exit button, in the strip below the log that the design leaves empty.
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    // The log ends at y = 433 (32 + 401), so the label spans 435 to 470 within the height of 472,
    // and its right edge at 248 stays 8 pixels clear of the button.
    StatusLabel->setGeometry(8, 435, 240, 35);
    StatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    setTabOrder(Memo1, Button1);
}

void TForm1::FormCreate(TWindowServers& servers) {
    // The message is kept until after the handler, so the status line is set whether or not FTP
    // started, and before the modal box blocks.
    std::optional<QString> failure;
    try {
        servers.StartFtp();
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    StatusLabel->setText(QString::fromStdString(servers.StatusText()));
    if (failure)
        QMessageBox::critical(this, windowTitle(), *failure);
}

// The text is converted into a QString before the call returns, because the caller's view may be
// gone when the queued lambda runs. With Memo1 as the context object, Qt drops calls still queued
// when the widget is destroyed.
void TForm1::AppendLogLine(std::string_view text) {
    // Queued calls from all threads land in one event queue, so lines keep hand-over order.
    QMetaObject::invokeMethod(
        Memo1,
        [memo = Memo1, line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))] {
            memo->appendPlainText(line);
        },
        Qt::QueuedConnection);
}

// exit would run exit handlers and static destructors while the FTP thread may still be working;
// _exit skips them.
void TForm1::Button1Click() {
    ::_exit(0);
}

} // namespace dualserv
