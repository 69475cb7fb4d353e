#include "nicaddr/console_key.h"

#include "nicaddr/file_descriptor.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace nicaddr {
namespace {

constexpr std::array kEndingSignals{SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// What the signal handler needs to put the terminal back; set before the handler is installed.
int gTerminalFd = -1;
termios gSavedMode{};

void RestoreModeAndDie(int signalNumber) {
    ::tcsetattr(gTerminalFd, TCSANOW, &gSavedMode);
    // SA_RESETHAND has put the default action back, so this ends the process as the signal would.
    ::raise(signalNumber);
}

// Key-at-a-time input without echo on the terminal for as long as it lives. Ctrl-C still
// interrupts (ISIG stays on), as it does in every other console tool.
class RawTerminal {
public:
    RawTerminal(int fd, const termios& saved) : fd_(fd) {
        gTerminalFd = fd;
        gSavedMode = saved;
        struct sigaction restore {};
        restore.sa_handler = RestoreModeAndDie;
        restore.sa_flags = SA_RESETHAND;
        sigemptyset(&restore.sa_mask);
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
            ::sigaction(kEndingSignals[i], &restore, &previous_[i]);
        }
        termios raw = gSavedMode;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &raw);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;
    ~RawTerminal() {
        // Flushing drops the rest of a key that sends several bytes (arrows, function keys), so
        // the shell does not receive it as typed text.
        ::tcsetattr(fd_, TCSAFLUSH, &gSavedMode);
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
            ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
        }
    }

private:
    int fd_;
    std::array<struct sigaction, kEndingSignals.size()> previous_{};
};

} // namespace

void WaitForKeyPress() {
    const FileDescriptor terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios mode{};
    if (!terminal.valid() || ::tcgetattr(terminal.get(), &mode) != 0) {
        return;
    }
    const RawTerminal raw(terminal.get(), mode);
    char key = 0;
    while (::read(terminal.get(), &key, 1) < 0 && errno == EINTR) {
    }
}

} // namespace nicaddr
