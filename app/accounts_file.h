#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dualserv {

// Raised when the settings text cannot be changed as asked; nothing is written then.
class EAccountsFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What `passwd` sets on an account; what is not given stays as the account has it (a new
// account: the default home, write access).
struct TAccountUpdate {
    std::string Hash;
    std::optional<std::string> Home = std::nullopt; // a drive-letter folder
    std::optional<bool> Write = std::nullopt;
};

// The settings text with [ftp.accounts] holding the user's account, added or changed: the plain
// form `user = "hash"` while the account has the default home and write access, otherwise the
// table form `user = { hash = "...", home = "C:\\user\\", write = false }`. Everything else of
// the text, comments included, stays as it was; only where the accounts are written in a form
// that a line edit cannot change safely (an inline [ftp] table, dotted keys) is the whole text
// written anew from its values, and its comments are lost. `fileName` names the file in errors.
std::string WithAccount(std::string_view text, std::string_view fileName, const std::string& user,
                        const TAccountUpdate& update);

// The settings text without the account; EAccountsFile when there is no such account.
std::string WithoutAccount(std::string_view text, std::string_view fileName,
                           const std::string& user);

} // namespace dualserv
