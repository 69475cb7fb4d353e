#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <toml++/toml.h>
#include <vector>

namespace dualserv {

// What the commands that change the settings file (passwd, cert) share to edit its text by lines.

// The file's text; empty when there is no such file yet.
std::string CurrentSettingsText(const std::filesystem::path& file);

// The message of an edit refused because the file is no TOML: the place, the reason, and that
// nothing was changed.
std::string RefusedEditMessage(const toml::parse_error& error, std::string_view fileName);

// The file's text parsed for an edit; text that is no TOML raises Error(RefusedEditMessage).
template <class Error> toml::table ParsedForEdit(std::string_view text, std::string_view fileName) {
    try {
        return toml::parse(text, fileName);
    } catch (const toml::parse_error& error) {
        throw Error(RefusedEditMessage(error, fileName));
    }
}

// `text` as a TOML basic string, in quotes.
std::string QuotedTomlString(std::string_view text);

// The line edit `edited` when it reads back as exactly `expected`; otherwise `expected` written
// anew from its values, without the comments. `fileName` names the file in parse errors.
std::string EditedOrRewritten(const std::optional<std::string>& edited, const toml::table& expected,
                              std::string_view fileName);

// Offsets of each line's first character, 1-based lines as the parser counts them.
class TTextLines {
public:
    explicit TTextLines(std::string_view text);
    std::size_t Offset(toml::source_position at) const {
        return starts_.at(at.line - 1) + (at.column - 1);
    }
    std::size_t LineStart(toml::source_index line) const { return starts_.at(line - 1); }
    std::size_t LineEnd(toml::source_index line) const {
        return line < starts_.size() ? starts_[line] : text_.size();
    }

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
};

} // namespace dualserv
