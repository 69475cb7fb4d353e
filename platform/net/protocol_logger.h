#pragma once

#include <cstdint>
#include <string_view>

// What a protocol logger wants to see.
enum TLogOption : std::uint8_t {
    loProtocolInfo = 1 << 0, // start, stop and similar milestones
    loProtocolDump = 1 << 1, // per-connection detail
};
using TLogOptions = std::uint8_t;

// Receives protocol log lines from the socket layer's users. Nothing is attached by default;
// a logger must outlive every component it is attached to.
class TProtocolLogger {
public:
    virtual ~TProtocolLogger() = default;

    TLogOptions LogOptions = 0;

    bool IsEnabled(TLogOption Level) const { return (LogOptions & Level) != 0; }
    virtual void DoDebugLog(const void* Sender, TLogOption Level, std::string_view Text) = 0;
};
