/*
 * Loops over write, shrinking the view from the front by what each call took; empty data returns 0
 * without touching fd.
 */
#include "platform/fs/write_all.h"

#include <cerrno>
#include <unistd.h>

namespace dualserv::fs {

int WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return ENOSPC;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace dualserv::fs
