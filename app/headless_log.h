#pragma once

#include "app/request_log.h"

#include <cstdio>
#include <mutex>

namespace dualserv {

// The request log without a window: one line at a time to a stream (standard output), flushed
// at once so that a reader of a pipe sees each line as it happens.
class THeadlessLog : public TRequestLog {
public:
    explicit THeadlessLog(std::FILE* out = stdout) : out_(out) {}
    void AppendLogLine(std::string_view text) override;

private:
    std::mutex mutex_;
    std::FILE* out_;
};

} // namespace dualserv
