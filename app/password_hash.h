#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace dualserv {

// Raised when the system's crypt(3) cannot produce a hash (no random source, method disabled).
class EPasswordHash : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A new salted yescrypt hash of the password, in the crypt(3) text form ("$y$...").
std::string HashPassword(std::string_view password);

// True when crypt(3) of the password under the stored hash's own method and salt gives the stored
// hash back. Any method the system supports is accepted, so hashes made by other tools work too.
bool PasswordMatches(std::string_view password, std::string_view storedHash);

} // namespace dualserv
