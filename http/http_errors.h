#pragma once

#include <stdexcept>
#include <string>

namespace dualserv::http {

// The engine's general error class; the others derive from it.
class EHTTPServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EHTTPErrorParsingCommand : public EHTTPServerError {
public:
    EHTTPErrorParsingCommand() : EHTTPServerError("Error in parsing command.") {}
};

class EHTTPUnsupportedAuthorisationScheme : public EHTTPServerError {
public:
    EHTTPUnsupportedAuthorisationScheme() : EHTTPServerError("Unsupported authorization scheme.") {}
};

class EHTTPHeaderAlreadyWritten : public EHTTPServerError {
public:
    EHTTPHeaderAlreadyWritten() : EHTTPServerError("Header has already been written.") {}
};

class EHTTPCannotSwitchSessionStateWhenActive : public EHTTPServerError {
public:
    EHTTPCannotSwitchSessionStateWhenActive()
        : EHTTPServerError("Cannot change session state when the server is active.") {}
};

// A request whose header block exceeds the server's limit; it is refused unanswered.
class EHTTPRequestTooLarge : public EHTTPServerError {
public:
    EHTTPRequestTooLarge() : EHTTPServerError("Request too large.") {}
};

// A request whose body the engine will not read: it is answered with StatusCode() and the
// connection closes, as what is left of the body cannot be told from a next request.
class EHTTPBodyRefused : public EHTTPServerError {
public:
    EHTTPBodyRefused(int statusCode, const std::string& message)
        : EHTTPServerError(message), statusCode_(statusCode) {}
    int StatusCode() const { return statusCode_; }

private:
    int statusCode_;
};

// A body over the server's cap (413).
class EHTTPBodyTooLarge : public EHTTPBodyRefused {
public:
    EHTTPBodyTooLarge() : EHTTPBodyRefused(413, "Request body too large.") {}
};

// A body whose framing cannot be read: a bad chunk, or a transfer coding other than chunked
// (400).
class EHTTPBadBodyFraming : public EHTTPBodyRefused {
public:
    explicit EHTTPBadBodyFraming(const std::string& reason)
        : EHTTPBodyRefused(400, "Bad request body: " + reason) {}
};

class EFileNotFound : public EHTTPServerError {
public:
    explicit EFileNotFound(const std::string& path)
        : EHTTPServerError("File \"" + path + "\" not found") {}
};

class EFileOpenError : public EHTTPServerError {
public:
    EFileOpenError(const std::string& path, const std::string& reason)
        : EHTTPServerError("Cannot open file \"" + path + "\". " + reason) {}
};

} // namespace dualserv::http
