#pragma once

#include <stdexcept>
#include <string>

namespace dualserv::fs {

// What went wrong, coarse enough for a caller to pick its reply.
enum class FsErrc {
    NotFound,      // no such file or directory; also unmapped drives and UNC paths
    AlreadyExists, // a new file was asked for and the name is taken
    AccessDenied,  // read-only, not a regular file, or a path that would leave its drive root
    InUse,         // another open of this process does not share the file this way
    IoError,       // anything else the host reported (disk full, ...)
};

// Every failure of the host file system layer that is raised rather than returned.
class FsError : public std::runtime_error {
public:
    // The message is Context + ": " + a short reason.
    FsError(FsErrc code, const std::string& context, const std::string& reason);
    FsErrc Code() const { return code_; }

private:
    FsErrc code_;
};

// Classifies a failed call's errno; the message names Context and the reason.
FsError ErrorFromErrno(int errorNumber, const std::string& context);

} // namespace dualserv::fs
