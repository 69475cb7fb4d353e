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

class ETerminateThreadTimeout : public ETCPError {
public:
    ETerminateThreadTimeout() : ETCPError("Terminate Thread Timeout") {}
};

} // namespace dualserv::tcp
