#pragma once

#include "platform/tcp/tcp_connection.h"

namespace dualserv::tcp {

// Holds a connection's writes in its write buffer for the length of a scope and sends them
// however the scope ends. A scope opened while the buffer is already open leaves the sending
// to the outer one, so a head written inside a larger answer leaves with the rest of it.
class TWriteBufferScope {
public:
    explicit TWriteBufferScope(TTCPConnection& connection)
        : connection_(connection), outermost_(!connection.WriteBuffered()) {
        if (outermost_) {
            connection_.OpenWriteBuffer();
        }
    }
    ~TWriteBufferScope() {
        if (outermost_ && connection_.WriteBuffered()) {
            try {
                connection_.CloseWriteBuffer();
            } catch (...) {
                // Already unwinding from the error that broke off the writes.
            }
        }
    }
    TWriteBufferScope(const TWriteBufferScope&) = delete;
    TWriteBufferScope& operator=(const TWriteBufferScope&) = delete;

    // Sends what was buffered now, so that its errors reach the caller.
    void Close() {
        if (outermost_) {
            connection_.CloseWriteBuffer();
        }
    }

private:
    TTCPConnection& connection_;
    bool outermost_;
};

} // namespace dualserv::tcp
