#include "app/headless_log.h"

namespace dualserv {

void THeadlessLog::AppendLogLine(std::string_view text) {
    const std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

} // namespace dualserv
