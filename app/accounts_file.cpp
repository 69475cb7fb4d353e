/*
 * Adds, changes or removes one account in the settings text and returns the new text. Both entry
 * points go through Rewrite, which parses the text, applies the change to a copy of the parsed
 * table, then tries the same change as a small edit of the text itself. EditedOrRewritten gets
 * both the edit and the intended table and settles the result, so Store and ValueText must
 * describe the same account.
 */
#include "app/accounts_file.h"

#include "app/settings_text.h"

#include <algorithm>
#include <optional>
#include <toml++/toml.h>
#include <vector>

namespace dualserv {
namespace {

// The [ftp.accounts] table of the document, created when absent.
toml::table& AccountsOf(toml::table& document, std::string_view fileName) {
    // emplace leaves an entry that is already there untouched, so what comes back may be a value
    // of another type, hence the check.
    auto [ftp, ftpAdded] = document.emplace<toml::table>("ftp");
    if (!ftp->second.is_table())
        throw EAccountsFile(std::string(fileName) + ": 'ftp' is not a table; nothing was changed");
    auto [accounts, accountsAdded] = ftp->second.as_table()->emplace<toml::table>("accounts");
    if (!accounts->second.is_table())
        throw EAccountsFile(std::string(fileName) +
                            ": 'ftp.accounts' is not a table; nothing was changed");
    return *accounts->second.as_table();
}

std::string KeyText(std::string_view user) {
    // A name such as bob-1 can stand bare; a.b is quoted, since a bare dot would split it into
    // nested keys.
    const bool bare = !user.empty() && std::all_of(user.begin(), user.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
    return bare ? std::string(user) : QuotedTomlString(user);
}

// The account as the settings file will hold it, from the update and what the file has now.
struct TAccountEntry {
    std::string Hash;
    std::string Home;
    bool Write = true;

    bool Plain() const { return Home.empty() && Write; }
};

TAccountEntry UpdatedEntry(const toml::node* current, const TAccountUpdate& update) {
    TAccountEntry entry{update.Hash, {}, true};
    // No table here means a new account or the plain hash form; both keep the defaults set above.
    if (const toml::table* fields = current ? current->as_table() : nullptr) {
        entry.Home = (*fields)["home"].value_or(std::string());
        entry.Write = (*fields)["write"].value_or(true);
    }
    // Given values win over the file's: { home = "C:\a\", write = false } updated with Write true
    // alone keeps its home and drops the write field.
    if (update.Home)
        entry.Home = *update.Home;
    if (update.Write)
        entry.Write = *update.Write;
    return entry;
}

std::string ValueText(const TAccountEntry& entry) {
    if (entry.Plain())
        return QuotedTomlString(entry.Hash);
    std::string text = "{ hash = " + QuotedTomlString(entry.Hash);
    if (!entry.Home.empty())
        text += ", home = " + QuotedTomlString(entry.Home);
    if (!entry.Write)
        text += ", write = false";
    return text + " }";
}

void Store(toml::table& accounts, const std::string& user, const TAccountEntry& entry) {
    if (entry.Plain()) {
        accounts.insert_or_assign(user, entry.Hash);
        return;
    }
    toml::table fields{{"hash", entry.Hash}};
    if (!entry.Home.empty())
        fields.insert("home", entry.Home);
    if (!entry.Write)
        fields.insert("write", false);
    fields.is_inline(true);
    accounts.insert_or_assign(user, std::move(fields));
}

// A line edit of the text, or nothing when the accounts are not a plain [ftp.accounts] section.
std::optional<std::string> EditedText(std::string_view text, const toml::table& original,
                                      const std::string& user, const TAccountEntry* entry) {
    const toml::table* accounts = original["ftp"]["accounts"].as_table();
    const std::string line = entry ? KeyText(user) + " = " + ValueText(*entry) + "\n" : "";
    std::string edited(text);
    // AccountsOf has already refused a value that is no table, so null means that the section is
    // absent. It is added at the end after a blank line: text ending in a newline gets one more,
    // other text gets two.
    if (accounts == nullptr) {
        if (!edited.empty())
            edited += edited.back() == '\n' ? "\n" : "\n\n";
        return edited + "[ftp.accounts]\n" + line;
    }
    if (accounts->is_inline())
        return std::nullopt;
    const TTextLines lines(text);
    for (auto&& [key, value] : *accounts) {
        if (key.str() != user)
            continue;
        // Just the value's span is replaced, so the key's spelling and a comment behind the value
        // stay.
        if (entry) {
            const std::size_t begin = lines.Offset(value.source().begin);
            const std::size_t end = lines.Offset(value.source().end);
            return edited.replace(begin, end - begin, ValueText(*entry));
        }
        // Deleting takes whole lines, from the key's to the one where the value ends.
        const std::size_t begin = lines.LineStart(key.source().begin.line);
        const std::size_t end = lines.LineEnd(value.source().end.line);
        return edited.erase(begin, end - begin);
    }
    // The new line goes below the last account, or below the header when the section is empty.
    toml::source_index last = accounts->source().begin.line;
    for (auto&& [key, value] : *accounts)
        last = std::max(last, value.source().end.line);
    return edited.insert(lines.LineEnd(last), line);
}

std::string Rewrite(std::string_view text, std::string_view fileName, const std::string& user,
                    const TAccountUpdate* update) {
    toml::table original = ParsedForEdit<EAccountsFile>(text, fileName);
    // The copy takes the change; the original keeps the entries as parsed, whose source positions
    // EditedText needs.
    toml::table expected = original;
    toml::table& accounts = AccountsOf(expected, fileName);
    std::optional<TAccountEntry> entry;
    if (update) {
        entry = UpdatedEntry(accounts.get(user), *update);
        Store(accounts, user, *entry);
    } else if (accounts.erase(user) == 0)
        throw EAccountsFile(std::string(fileName) + ": no FTP account '" + user +
                            "'; nothing was changed");

    // The line edit is kept only when it reads back as exactly the intended settings.
    return EditedOrRewritten(EditedText(text, original, user, entry ? &*entry : nullptr), expected,
                             fileName);
}

} // namespace

std::string WithAccount(std::string_view text, std::string_view fileName, const std::string& user,
                        const TAccountUpdate& update) {
    return Rewrite(text, fileName, user, &update);
}

std::string WithoutAccount(std::string_view text, std::string_view fileName,
                           const std::string& user) {
    return Rewrite(text, fileName, user, nullptr);
}

} // namespace dualserv
