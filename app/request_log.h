#pragma once

#include <string_view>

namespace dualserv {

// Where the request log goes: the window's log, or standard output without a window.
// AppendLogLine may be called from any thread; lines appear whole, in the order handed over.
class TRequestLog {
public:
    virtual ~TRequestLog() = default;
    virtual void AppendLogLine(std::string_view text) = 0;
};

} // namespace dualserv
