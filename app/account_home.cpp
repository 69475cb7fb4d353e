/*
 * Turns the text of an account's home into a canonical drive-letter folder, and makes such a
 * folder from the drive root down. The two share one rule: the folder ends in a backslash.
 */
#include "app/account_home.h"

#include "platform/fs/file_system.h"

namespace dualserv {

std::optional<std::string> AccountHomeFolder(std::string_view text) {
    const auto path = fs::ParsePhysicalPath(text);
    if (!path)
        return std::nullopt;
    std::string folder{path->drive, ':', '\\'};
    for (const std::string& name : path->names)
        folder += name + '\\';
    return folder;
}

void CreateAccountHome(fs::FileSystem& files, const std::string& home) {
    if (files.DirectoryExists(home))
        return;
    std::string level = home.substr(0, 3); // "C:\"
    // For "C:\a\b\" the level goes from "C:\" to "C:\a\" to "C:\a\b\"; the search relies on the
    // closing backslash.
    for (std::size_t next = level.size(); next < home.size(); next = level.size()) {
        level = home.substr(0, home.find('\\', next) + 1);
        // SECURITY: made through the drive's confined operations, like every client's MKD.
        if (!files.DirectoryExists(level) && !files.CreateDirectory(level))
            throw EAccountHome("Cannot create the home folder " + home);
    }
}

} // namespace dualserv
