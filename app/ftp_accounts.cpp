/*
 * Checks logins and write access against the account map. An unknown name and a wrong password
 * give the same empty result, and a successful login returns a copy of the account.
 */
#include "app/ftp_accounts.h"

#include "app/password_hash.h"

namespace dualserv {

std::optional<TFtpAccount> TFtpAccounts::Authenticate(const std::string& user,
                                                      std::string_view password) const {
    const auto account = accounts_.find(user);
    if (account == accounts_.end() || !PasswordMatches(password, account->second.Hash))
        return std::nullopt;
    return account->second;
}

bool TFtpAccounts::MayWrite(const std::string& user) const {
    const auto account = accounts_.find(user);
    return account != accounts_.end() && account->second.Write;
}

} // namespace dualserv
