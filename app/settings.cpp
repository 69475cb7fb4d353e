#include "app/settings.h"

#include "app/settings_location.h"

namespace dualserv {

TFtpsOptions TFtpSettings::DefaultFtpOptions() {
    return {ftpsCwdCheck, ftpsCdupHome, ftpsHidePhysicalPath};
}

TDualservSettings DefaultSettings() {
    TDualservSettings settings;
    settings.Ftp.Drives['C'] = DataHome() / "dualserv" / "C";
    return settings;
}

} // namespace dualserv
