/*
 * Adds, changes or deletes one FTP account by editing the text of the settings file. The name and
 * home are checked first, then the current text is read, changed in memory and written back in one
 * atomic step. Any standard exception on that path is reported on stderr and gives exit status 1,
 * with the settings file not yet replaced.
 */
#include "app/passwd_command.h"

#include "app/account_home.h"
#include "app/accounts_file.h"
#include "app/atomic_file.h"
#include "app/password_hash.h"
#include "app/password_prompt.h"
#include "app/settings_loader.h"
#include "app/settings_location.h"
#include "app/settings_problems.h"
#include "app/settings_text.h"

#include <algorithm>
#include <iostream>

namespace dualserv {
namespace {

class EUserName : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The FTP server trims blanks and control characters from the name a client sends, so a name
// holding them could never log in.
void CheckUserName(const std::string& user) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
    // otherwise be negative and count as control characters.
    const auto isBlankOrControl = [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
    };
    // Blanks are refused only at the ends: "anna lee" passes, " anna" does not.
    if (user.empty() || isBlankOrControl(user.front()) || isBlankOrControl(user.back()) ||
        std::any_of(user.begin(), user.end(),
                    [](char c) { return static_cast<unsigned char>(c) < ' ' || c == '\x7f'; }))
        throw EUserName("A user name must not be empty, begin or end with a blank, or hold "
                        "control characters");
}

class EHomeFolder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No home given is valid and stays nullopt; only a home that is given but cannot be used raises.
std::optional<std::string> HomeFolder(const std::optional<std::string>& given) {
    if (!given)
        return std::nullopt;
    const auto folder = AccountHomeFolder(*given);
    if (!folder)
        throw EHomeFolder("'" + *given + "' is no drive-letter folder; give the home as C:\\NAME");
    return folder;
}

} // namespace

int RunPasswdCommand(const TCommandLine& commandLine) {
    const std::filesystem::path file = SettingsFileToWrite(commandLine.ConfigFile);
    const std::string& user = commandLine.UserName;
    try {
        CheckUserName(user);
        const std::optional<std::string> home = HomeFolder(commandLine.Home);
        const std::string text = CurrentSettingsText(file);
        std::string changed;
        if (commandLine.Action == TCommandLine::TAction::DeleteAccount) {
            changed = WithoutAccount(text, file.string(), user);
        } else {
            // The password is asked for only after the name, the home and the settings file have
            // passed, so a mistake there shows before any typing.
            const std::string hash = HashPassword(ReadNewPassword());
            changed = WithAccount(text, file.string(), user, {hash, home, commandLine.Write});
        }
        // A bare file name has an empty parent path, for which there is no folder to create.
        if (file.has_parent_path())
            std::filesystem::create_directories(file.parent_path());
        WriteFileAtomically(file, changed);
    } catch (const std::exception& error) {
        std::cerr << "dualserv passwd: " << error.what() << "\n";
        return 1;
    }
    const bool deleted = commandLine.Action == TCommandLine::TAction::DeleteAccount;
    std::cerr << "dualserv passwd: FTP account '" << user << "' " << (deleted ? "deleted" : "saved")
              << " in " << file.string()
              << "; a running dualserv takes it on SIGHUP (systemctl reload dualserv) or at its "
                 "next start\n";
    return 0;
}

} // namespace dualserv
