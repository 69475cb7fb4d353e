#pragma once

#include <stdexcept>
#include <string>

namespace dualserv {

// Raised when no usable password was entered; the message never holds the password.
class EPasswordPrompt : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a new password: from the terminal without echo, asked twice, when standard input is a
// terminal; otherwise one line from standard input (a script or a pipe). Refuses an empty one.
std::string ReadNewPassword();

} // namespace dualserv
