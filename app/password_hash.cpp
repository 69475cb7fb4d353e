#include "app/password_hash.h"

#include <crypt.h>
#include <cstdlib>
#include <memory>

namespace dualserv {
namespace {

// crypt_data is about 32 KiB, zeroed once per thread: checks run on the engine's reused worker
// threads, and clearing a fresh one for every login costs more than the rest of the session.
crypt_data& ThreadCryptData() {
    thread_local crypt_data data{};
    return data;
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
    const std::string phrase(password);
    const char* hash = crypt_r(phrase.c_str(), setting.get(), &ThreadCryptData());
    if (hash == nullptr || hash[0] == '*')
        throw EPasswordHash("Cannot hash the password");
    return hash;
}

bool PasswordMatches(std::string_view password, std::string_view storedHash) {
    // SECURITY: an empty or locked ("*", "!") entry never matches, whatever crypt(3) makes of it.
    if (storedHash.empty() || storedHash[0] == '*' || storedHash[0] == '!')
        return false;
    const std::string phrase(password);
    const std::string setting(storedHash);
    const char* hash = crypt_r(phrase.c_str(), setting.c_str(), &ThreadCryptData());
    if (hash == nullptr || hash[0] == '*')
        return false;
    return EqualInConstantTime(hash, storedHash);
}

} // namespace dualserv
