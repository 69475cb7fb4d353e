/*
 * Rereads the settings file while the servers run. The new settings are read and parsed in full
 * before the FTP host sees them, so a mistake leaves the running ones in place.
 */
#include "app/settings_reload.h"

#include "app/settings_loader.h"
#include "app/settings_location.h"
#include "app/settings_problems.h"

namespace dualserv {

void ReloadSettings(TFtpHost& ftp, const std::optional<std::string>& configOption,
                    std::ostream& errors) {
    const auto file = FindSettingsFile(configOption);
    if (!file) {
        errors << "dualserv: no settings file found; the running settings stay" << std::endl;
        // A rotated log has to be reopened even when there are no new settings to apply.
        ftp.ReopenTransferLog();
        return;
    }
    try {
        const TDualservSettings settings = ParseSettings(ReadSettingsText(*file), file->string());
        ftp.Reload(settings.Ftp);
        errors << "dualserv: settings reloaded from " << file->string()
               << " (FTP accounts: " << settings.Ftp.Accounts.size()
               << "); other changes take effect at the next start" << std::endl;
    } catch (const ESettingsFile& error) {
        // what() may hold several lines, one for each mistake, so the summary follows on its own
        // line.
        errors << error.what() << "\n"
               << "dualserv: settings in " << file->string()
               << " not reloaded: the running settings stay" << std::endl;
        ftp.ReopenTransferLog();
    }
}

} // namespace dualserv
