/*
 * Supplies the defaults that take more than a member initializer: FTP options, TLS policy and
 * drive C.
 */
#include "app/settings.h"

#include "app/settings_location.h"

namespace dualserv {

TFtpsOptions TFtpSettings::DefaultFtpOptions() {
    return {ftpsCwdCheck, ftpsCdupHome, ftpsHidePhysicalPath};
}

// An explicit setting wins, even "off" with a certificate.
TFtpTlsPolicy TFtpSettings::TlsPolicy(bool haveCertificate) const {
    return Tls.value_or(haveCertificate ? ftlsAllowed : ftlsOff);
}

TDualservSettings DefaultSettings() {
    TDualservSettings settings;
    settings.Ftp.Drives['C'] = DataHome() / "dualserv" / "C";
    return settings;
}

} // namespace dualserv
