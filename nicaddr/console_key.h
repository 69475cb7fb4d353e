#pragma once

namespace nicaddr {

// Reads one key from the controlling terminal, without echo and without waiting for Enter, even
// when standard input and output are redirected. The terminal's mode is put back afterwards, also
// when SIGINT, SIGQUIT, SIGTERM or SIGHUP end the process during the wait. Returns at once when
// the process has no controlling terminal: there is nobody to press a key.
void WaitForKeyPress();

} // namespace nicaddr
