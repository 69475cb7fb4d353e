#pragma once

#include <string>
#include <sys/stat.h>

namespace dualserv::fs {

// Opens RelativePath below the directory RootFd with openat2(RESOLVE_BENEATH): no "..", absolute
// path or symbolic link may lead the resolution out of that directory. Returns the new descriptor,
// or -1 with errno set (EXDEV when the path would leave the directory).
int OpenBeneath(int rootFd, const std::string& relativePath, int flags, mode_t mode = 0);

// statx of what RelativePath names below RootFd, following symbolic links only while they stay
// below it. Returns false with errno set when there is nothing there.
bool StatBeneath(int rootFd, const std::string& relativePath, struct statx& result);

// The statx fields this layer reads.
constexpr unsigned kStatxMask =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME;

} // namespace dualserv::fs
