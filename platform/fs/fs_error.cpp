/*
 * Sorts errno values into the few FsErrc codes, with a fixed short reason for the known ones and
 * the system's own text for the rest.
 */
#include "platform/fs/fs_error.h"

#include <cerrno>
#include <cstring>

namespace dualserv::fs {

FsError::FsError(FsErrc code, const std::string& context, const std::string& reason)
    : std::runtime_error(context + ": " + reason), code_(code) {}

FsError ErrorFromErrno(int errorNumber, const std::string& context) {
    switch (errorNumber) {
    case ENOENT:
    // A file stood where a directory was needed, so the path names nothing.
    case ENOTDIR:
    case ENAMETOOLONG:
        return FsError(FsErrc::NotFound, context, "file not found");
    case EEXIST:
        return FsError(FsErrc::AlreadyExists, context, "file already exists");
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EXDEV: // RESOLVE_BENEATH refused a path that leads out of the drive root
    case ELOOP:
        return FsError(FsErrc::AccessDenied, context, "access denied");
    default:
        return FsError(FsErrc::IoError, context, std::strerror(errorNumber));
    }
}

} // namespace dualserv::fs
