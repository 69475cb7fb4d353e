#pragma once

namespace dualserv {

// Raises the soft limit on open descriptors to the hard one.
// Every FTP session, data connection, open file and HTTP connection holds a descriptor, and a
// shell's soft limit (often 1024) is far below what the connection caps allow; the hard limit is
// what the administrator granted.
void RaiseDescriptorLimit();

} // namespace dualserv
