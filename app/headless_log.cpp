#include "app/headless_log.h"

#include "platform/fs/write_all.h"

#include <climits>
#include <mutex>
#include <string>

namespace dualserv {

void THeadlessLog::AppendLogLine(std::string_view text) {
    thread_local std::string line;
    line.assign(text);
    line += '\n';
    // A log that cannot be written (a closed pipe, a full disk) loses the line, never the
    // request.
    if (line.size() <= PIPE_BUF) {
        const std::shared_lock lock(longLine_);
        fs::WriteAll(fd_, line);
    } else {
        const std::unique_lock lock(longLine_);
        fs::WriteAll(fd_, line);
    }
}

} // namespace dualserv
