/*
 * Turns OpenSSL's per-thread error queue into one message; ERR_get_error removes the entry it
 * returns, and its 0 for an empty queue ends the loop.
 */
#include "platform/tls/tls_errors.h"

#include <array>
#include <openssl/err.h>

namespace dualserv::tls {

std::string TakeOpenSslErrors(const std::string& fallback) {
    std::string reasons;
    while (const unsigned long code = ERR_get_error()) {
        std::array<char, 256> text{};
        // The call cuts a long text to 255 characters and ends it with a NUL, so it can be
        // appended as a C string.
        ERR_error_string_n(code, text.data(), text.size());
        if (!reasons.empty()) {
            reasons += "; ";
        }
        reasons += text.data();
    }
    return reasons.empty() ? fallback : reasons;
}

} // namespace dualserv::tls
