#include "app/ftp_accounts.h"

#include "app/password_hash.h"

namespace dualserv {

bool TFtpAccounts::Authenticate(const std::string& user, std::string_view password) const {
    const auto account = hashes_.find(user);
    return account != hashes_.end() && PasswordMatches(password, account->second);
}

} // namespace dualserv
