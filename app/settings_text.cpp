/*
 * Helpers for changing a TOML file as text while keeping its layout. An edit is made by offsets
 * from TTextLines, then parsed again and compared with the intended table before it is used.
 */
#include "app/settings_text.h"

#include "app/settings_loader.h"

#include <sstream>

namespace dualserv {

std::string CurrentSettingsText(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::exists(file, ignored) ? ReadSettingsText(file) : std::string();
}

std::string RefusedEditMessage(const toml::parse_error& error, std::string_view fileName) {
    std::ostringstream message;
    message << fileName << ":" << error.source().begin.line << ":" << error.source().begin.column
            << ": " << error.description() << "; nothing was changed";
    return message.str();
}

std::string QuotedTomlString(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        // A bare quote would end the string and a bare backslash would start an escape: a\b is
        // written as "a\\b".
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string EditedOrRewritten(const std::optional<std::string>& edited, const toml::table& expected,
                              std::string_view fileName) {
    if (edited) {
        try {
            // The comparison is between parsed values, so comments and spacing play no part. An
            // edit that does not parse falls through to the rewrite as well.
            if (toml::parse(*edited, fileName) == expected)
                return *edited;
        } catch (const toml::parse_error&) {
        }
    }
    std::ostringstream rewritten;
    rewritten << toml::toml_formatter(expected) << "\n";
    return rewritten.str();
}

TTextLines::TTextLines(std::string_view text) : text_(text) {
    starts_.push_back(0);
    // "ab\ncd" gives the starts 0 and 3.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            starts_.push_back(i + 1);
}

} // namespace dualserv
