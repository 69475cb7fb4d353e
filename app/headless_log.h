#pragma once

#include "app/request_log.h"

#include <shared_mutex>
#include <unistd.h>

namespace dualserv {

// The request log without a window: one line at a time to a descriptor (standard output), each
// line in a single write(2) so that a reader of a pipe sees it as it happens.
//
// Many connection threads log at once. A line of up to PIPE_BUF bytes is written whole by the
// kernel (pipes promise it; files and terminals serialise whole writes), so such lines need no
// lock between them and no thread ever waits for another's write. Only a longer line takes the
// lock for itself alone, so that no short line lands in its middle.
class THeadlessLog : public TRequestLog {
public:
    explicit THeadlessLog(int fd = STDOUT_FILENO) : fd_(fd) {}
    void AppendLogLine(std::string_view text) override;

private:
    std::shared_mutex longLine_;
    int fd_;
};

} // namespace dualserv
