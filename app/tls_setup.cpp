/*
 * Loads one TLS context from the configured files for both servers; loading comes first, so an
 * exception leaves the settings unchanged.
 */
#include "app/tls_setup.h"

#include "platform/tls/server_context.h"

namespace dualserv {

void LoadTlsContext(TDualservSettings& settings) {
    if (!settings.Tls.Configured())
        return;
    const auto context =
        tls::TServerContext::Load(settings.Tls.Certificate.string(), settings.Tls.Key.string());
    settings.Ftp.TlsContext = context;
    settings.Http.TlsContext = context;
}

} // namespace dualserv
