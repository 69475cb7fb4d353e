#pragma once

#include <map>
#include <string>
#include <string_view>

namespace dualserv {

// The configured FTP accounts: user name -> crypt(3) hash. Read-only after start-up, so checks
// may run on any thread at once.
class TFtpAccounts {
public:
    explicit TFtpAccounts(std::map<std::string, std::string> hashes) : hashes_(std::move(hashes)) {}

    // True when an account's name equals `user` exactly (case counts) and its hash matches.
    bool Authenticate(const std::string& user, std::string_view password) const;

private:
    std::map<std::string, std::string> hashes_;
};

} // namespace dualserv
