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

// A request whose header block or body exceeds the server's limits; it is refused unanswered.
class EHTTPRequestTooLarge : public EHTTPServerError {
public:
    EHTTPRequestTooLarge() : EHTTPServerError("Request too large.") {}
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
