#include "app/headless_log.h"

#include <cerrno>
#include <climits>
#include <mutex>
#include <string>

namespace dualserv {
namespace {

// A log that cannot be written (a closed pipe, a full disk) loses the line, never the request.
void WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
}

} // namespace

void THeadlessLog::AppendLogLine(std::string_view text) {
    thread_local std::string line;
    line.assign(text);
    line += '\n';
    if (line.size() <= PIPE_BUF) {
        const std::shared_lock lock(longLine_);
        WriteAll(fd_, line);
    } else {
        const std::unique_lock lock(longLine_);
        WriteAll(fd_, line);
    }
}

} // namespace dualserv
