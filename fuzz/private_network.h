#pragma once

namespace dualserv::fuzz {

// Moves the calling process (its threads made from now on included) into a network namespace
// of its own with only the loopback interface, up. A fuzzed FTP session makes connections to
// whatever ports its input names (PORT, EPRT); there they can reach nothing but the fuzz target's
// own sockets. Uses a user namespace as well when not privileged. Raises std::system_error.
void EnterPrivateNetwork();

} // namespace dualserv::fuzz
