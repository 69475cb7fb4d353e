#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace dualserv {

// Raised when the settings text cannot be changed as asked; nothing is written then.
class EAccountsFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings text with [ftp.accounts] holding `user = hash`, added or replaced. Everything
// else of the text, comments included, stays as it was; only where the accounts are written in
// a form that a line edit cannot change safely (an inline table, dotted keys) is the whole text
// written anew from its values, and its comments are lost. `fileName` names the file in errors.
std::string WithAccount(std::string_view text, std::string_view fileName, const std::string& user,
                        const std::string& hash);

// The settings text without the account; EAccountsFile when there is no such account.
std::string WithoutAccount(std::string_view text, std::string_view fileName,
                           const std::string& user);

} // namespace dualserv
