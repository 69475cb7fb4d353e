#include "app/password_prompt.h"

#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace dualserv {
namespace {

// Turns the terminal's echo off for as long as it lives, and back on however the read ends.
class TEchoOff {
public:
    TEchoOff() {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0)
            throw EPasswordPrompt("Cannot read the terminal settings");
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0)
            throw EPasswordPrompt("Cannot turn the terminal's echo off");
    }
    ~TEchoOff() { tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_); }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

private:
    termios saved_{};
};

std::string ReadLine() {
    std::string line;
    if (!std::getline(std::cin, line) && line.empty())
        throw EPasswordPrompt("No password was given");
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string AskTwice() {
    TEchoOff echoOff;
    std::cerr << "New password: " << std::flush;
    std::string first = ReadLine();
    std::cerr << "Retype new password: " << std::flush;
    const std::string second = ReadLine();
    if (first != second)
        throw EPasswordPrompt("The two passwords differ; nothing was changed");
    return first;
}

} // namespace

std::string ReadNewPassword() {
    std::string password = isatty(STDIN_FILENO) ? AskTwice() : ReadLine();
    if (password.empty())
        throw EPasswordPrompt("An empty password is not allowed; nothing was changed");
    // The server trims blanks and control characters around the password a client sends, so a
    // password stored with them could never log in.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    if (isBlank(password.front()) || isBlank(password.back()))
        throw EPasswordPrompt("A password must not begin or end with a blank; nothing was changed");
    return password;
}

} // namespace dualserv
