#include "platform/fs/beneath.h"

#include "platform/fs/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dualserv::fs {

int OpenBeneath(int rootFd, const std::string& relativePath, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<unsigned>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    // SECURITY: the kernel refuses "..", absolute paths and links that would leave the root.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, rootFd, relativePath.c_str(), &how, sizeof how);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        // EAGAIN: a concurrent rename raced the resolution; the kernel asks us to retry.
        if (errno != EINTR && errno != EAGAIN) {
            return -1;
        }
    }
    return -1;
}

bool StatBeneath(int rootFd, const std::string& relativePath, struct statx& result) {
    const UniqueFd fd(OpenBeneath(rootFd, relativePath, O_PATH));
    if (!fd.IsOpen()) {
        return false;
    }
    return ::statx(fd.Get(), "", AT_EMPTY_PATH, kStatxMask, &result) == 0;
}

} // namespace dualserv::fs
