#pragma once

#include <stdexcept>
#include <string>

namespace dualserv::tcp {

// Base of every error raised by the threaded TCP layer.
class ETCPError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The peer closed its side in order while we were reading.
class EConnClosedGracefully : public ETCPError {
public:
    EConnClosedGracefully() : ETCPError("Connection Closed Gracefully.") {}
};

// The connection was already disconnected on our side.
class EClosedSocket : public ETCPError {
public:
    EClosedSocket() : ETCPError("Disconnected.") {}
};

// A system error on the socket; a reset by the peer is ECONNRESET.
class ESocketError : public ETCPError {
public:
    explicit ESocketError(int errorNumber);
    ESocketError(int errorNumber, const std::string& message)
        : ETCPError(message), errorNumber_(errorNumber) {}
    int ErrorNumber() const { return errorNumber_; }

private:
    int errorNumber_;
};

class EMaxLineLengthExceeded : public ETCPError {
public:
    EMaxLineLengthExceeded() : ETCPError("Max line length exceeded.") {}
};

// More bytes arrived than the caller allowed for one read.
class EReadLimitExceeded : public ETCPError {
public:
    EReadLimitExceeded() : ETCPError("Read limit exceeded.") {}
};

// The peer took longer than the connection allows: to send what is read, or to take what is
// written.
class ETimedOut : public ETCPError {
public:
    using ETCPError::ETCPError;
};

// A read that waited past the connection's read deadline.
class EReadTimedOut : public ETimedOut {
public:
    EReadTimedOut() : ETimedOut("Read timed out.") {}
};

// A write that made no progress for the connection's send timeout; the connection is reset.
class ESendTimedOut : public ETimedOut {
public:
    ESendTimedOut() : ETimedOut("Send timed out.") {}
};

// The peer broke the TLS protocol (or spoke none); the connection cannot go on.
class ETlsFailed : public ETCPError {
public:
    explicit ETlsFailed(const std::string& reason) : ETCPError("TLS: " + reason) {}
};

class ETerminateThreadTimeout : public ETCPError {
public:
    ETerminateThreadTimeout() : ETCPError("Terminate Thread Timeout") {}
};

} // namespace dualserv::tcp
