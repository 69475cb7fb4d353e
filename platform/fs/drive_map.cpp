/*
 * Decides where the default drive C lives on the host and creates its directories. The location
 * comes from the environment first, then from the home directory, with the user database as the
 * last resort.
 */
#include "platform/fs/drive_map.h"

#include "platform/fs/fs_error.h"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace dualserv::fs {

namespace {

std::filesystem::path HomeDirectory() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    throw FsError(FsErrc::NotFound, "Cannot make the default drive C:", "no home directory");
}

std::filesystem::path DataHome() {
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && *dataHome == '/') {
        return dataHome;
    }
    return HomeDirectory() / ".local" / "share";
}

} // namespace

DriveMap DefaultDriveMap() {
    const std::filesystem::path root = DataHome() / "dualserv" / "C";
    std::error_code error;
    // Missing parents are created too, so root itself exists afterwards; directories that are
    // already there are no error.
    std::filesystem::create_directories(root / "TEMP", error);
    if (error) {
        throw FsError(FsErrc::IoError, "Cannot create " + (root / "TEMP").string(),
                      error.message());
    }
    return DriveMap{{'C', root}};
}

} // namespace dualserv::fs
