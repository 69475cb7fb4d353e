#pragma once

#include <stdexcept>
#include <string>

namespace dualserv::tls {

// Base of every error raised by the TLS layer.
class ETlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The certificate or key cannot be used: unreadable, not PEM, or not a pair. The message names
// the file and the reason, for the start-up error a user reads.
class ETlsSetupError : public ETlsError {
public:
    using ETlsError::ETlsError;
};

// The reasons OpenSSL queued on this thread, oldest first, joined by "; "; the queue is emptied.
// `fallback` when it holds none.
std::string TakeOpenSslErrors(const std::string& fallback = "unknown TLS error");

} // namespace dualserv::tls
