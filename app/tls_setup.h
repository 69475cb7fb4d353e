#pragma once

#include "app/settings.h"

namespace dualserv {

// Loads the [tls] certificate and key and hands them to both servers' settings (TlsContext).
// Without a certificate nothing changes. Raises tls::ETlsSetupError, whose message names the
// file and the reason, when they cannot be used: dualserv then does not start.
void LoadTlsContext(TDualservSettings& settings);

} // namespace dualserv
