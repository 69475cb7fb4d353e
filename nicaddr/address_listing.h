#pragma once

#include "nicaddr/transport_enum.h"

#include <functional>
#include <ostream>

namespace nicaddr {

inline constexpr int kExitFailure = 1;

// Prints one "MAC Address: ..." line per transport but the first (the first is never shown), then
// waits for a key. Returns the process exit status. When the list cannot be obtained or the lines
// cannot be written, says so on err and returns kExitFailure without waiting.
int ListAdapterAddresses(const TransportEnumerator& enumerate, std::ostream& out, std::ostream& err,
                         const std::function<void()>& waitForKey);

} // namespace nicaddr
