/*
 * Puts the certificate and key paths into the [tls] table of a settings text. The intended result
 * is built twice: as a table, by setting the values in a copy of the parsed original, and as text,
 * by editing only the lines concerned. The table is the reference against which the text is
 * checked, so an edit that lands in the wrong place is replaced by a rewrite.
 */
#include "app/tls_settings_edit.h"

#include "app/settings_problems.h"
#include "app/settings_text.h"

#include <algorithm>
#include <map>
#include <optional>

namespace dualserv {
namespace {

// Replaces the values of keys [tls] has and adds the others after its last line; nothing when
// [tls] is an inline table.
std::optional<std::string> EditedText(std::string_view text, const toml::table& original,
                                      const std::map<std::string, std::string>& values) {
    const toml::table* tls = original["tls"].as_table();
    std::string edited(text);
    if (tls == nullptr) {
        // Ends an unfinished last line if need be, then leaves one blank line before the new
        // header.
        if (!edited.empty())
            edited += edited.back() == '\n' ? "\n" : "\n\n";
        edited += "[tls]\n";
        for (const auto& [key, value] : values)
            edited += key + " = " + QuotedTomlString(value) + "\n";
        return edited;
    }
    if (tls->is_inline())
        return std::nullopt;
    const TTextLines lines(text);
    struct TReplacement {
        std::size_t Begin;
        std::size_t End;
        std::string Text;
    };
    std::vector<TReplacement> replacements;
    // Starts at the header so that an empty table works too, then moves to the line where the
    // lowest value ends.
    toml::source_index last = tls->source().begin.line;
    for (auto&& [key, value] : *tls)
        last = std::max(last, value.source().end.line);
    std::string added;
    for (const auto& [key, value] : values) {
        if (const toml::node* current = tls->get(key)) {
            replacements.push_back({lines.Offset(current->source().begin),
                                    lines.Offset(current->source().end), QuotedTomlString(value)});
        } else {
            added += key + " = " + QuotedTomlString(value) + "\n";
        }
    }
    // LineEnd is the start of the next line, so the new keys go below the last value. In a text of
    // the lines [tls] and key = "a", the value begins at offset 12 and the new line goes in at 16.
    replacements.push_back({lines.LineEnd(last), lines.LineEnd(last), added});
    // From the end backwards, so that each offset still holds when it is used.
    std::sort(replacements.begin(), replacements.end(),
              [](const auto& a, const auto& b) { return a.Begin > b.Begin; });
    for (const auto& replacement : replacements)
        edited.replace(replacement.Begin, replacement.End - replacement.Begin, replacement.Text);
    return edited;
}

} // namespace

std::string WithTlsFiles(std::string_view text, std::string_view fileName,
                         const std::filesystem::path& certificate,
                         const std::filesystem::path& key) {
    const toml::table original = ParsedForEdit<ESettingsFile>(text, fileName);
    const std::map<std::string, std::string> values = {{"certificate", certificate.string()},
                                                       {"key", key.string()}};
    toml::table expected = original;
    // emplace adds an empty table only when "tls" is absent and otherwise leaves the existing
    // node, which may be of another type; hence the check before as_table() is dereferenced.
    auto [tls, added] = expected.emplace<toml::table>("tls");
    if (!tls->second.is_table())
        throw ESettingsFile(std::string(fileName) + ": 'tls' is not a table; nothing was changed");
    for (const auto& [name, value] : values)
        tls->second.as_table()->insert_or_assign(name, value);

    // The line edit is kept only when it reads back as exactly the intended settings.
    return EditedOrRewritten(EditedText(text, original, values), expected, fileName);
}

} // namespace dualserv
