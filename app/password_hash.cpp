#include "app/password_hash.h"

#include <crypt.h>
#include <cstdlib>
#include <memory>

namespace dualserv {
namespace {

// crypt_data is about 32 KiB; each call gets its own so that checks may run on any thread.
std::unique_ptr<crypt_data> NewCryptData() {
    return std::make_unique<crypt_data>();
}

// SECURITY: compares every byte whatever the first difference, so timing tells nothing.
bool EqualInConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

std::string HashPassword(std::string_view password) {
    std::unique_ptr<char, decltype(&std::free)> setting(crypt_gensalt_ra("$y$", 0, nullptr, 0),
                                                        &std::free);
    if (!setting)
        throw EPasswordHash("Cannot make a salt for the password hash");
    auto data = NewCryptData();
    const std::string phrase(password);
    const char* hash = crypt_r(phrase.c_str(), setting.get(), data.get());
    if (hash == nullptr || hash[0] == '*')
        throw EPasswordHash("Cannot hash the password");
    return hash;
}

bool PasswordMatches(std::string_view password, std::string_view storedHash) {
    // SECURITY: an empty or locked ("*", "!") entry never matches, whatever crypt(3) makes of it.
    if (storedHash.empty() || storedHash[0] == '*' || storedHash[0] == '!')
        return false;
    auto data = NewCryptData();
    const std::string phrase(password);
    const std::string setting(storedHash);
    const char* hash = crypt_r(phrase.c_str(), setting.c_str(), data.get());
    if (hash == nullptr || hash[0] == '*')
        return false;
    return EqualInConstantTime(hash, storedHash);
}

} // namespace dualserv
