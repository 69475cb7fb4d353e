/*
 * Reads typed settings out of a parsed TOML table and gathers the mistakes instead of stopping at
 * the first. Each reader looks its key up and writes the caller's variable only when the node has
 * the right type and range, so a value set beforehand serves as the default. Mistakes go to the
 * TSettingsProblems object that the tables hold by reference. ThrowIfAny has to be called after
 * the reads, because until then a mistake raises nothing.
 */
#include "app/settings_problems.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace dualserv {

void TSettingsProblems::Add(const toml::source_region& where, std::string_view setting,
                            std::string_view reason) {
    std::ostringstream line;
    line << fileName_ << ":" << where.begin.line << ":" << where.begin.column << ": " << setting
         << ": " << reason;
    lines_.push_back(line.str());
}

void TSettingsProblems::ThrowIfAny() const {
    if (lines_.empty())
        return;
    std::string message;
    // The newline goes before every line but the first, so the message has no trailing newline.
    for (const std::string& line : lines_)
        message += (message.empty() ? "" : "\n") + line;
    throw ESettingsFile(message);
}

std::string TSettingsTable::SettingName(std::string_view key) const {
    // The top-level table has an empty path and its keys stand alone; with path "tls", the key
    // "certificate" becomes "tls.certificate".
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

void TSettingsTable::ReadString(std::string_view key, std::string& value) {
    const toml::node* node = table_.get(key);
    if (node == nullptr)
        return;
    if (const auto* text = node->as_string())
        value = text->get();
    else
        problems_.Add(node->source(), SettingName(key), "expected a string");
}

void TSettingsTable::ReadInteger(std::string_view key, int& value, long long min, long long max) {
    const toml::node* node = table_.get(key);
    if (node == nullptr)
        return;
    const auto* number = node->as_integer();
    if (number == nullptr) {
        problems_.Add(node->source(), SettingName(key), "expected an integer");
        return;
    }
    // Compared in the parser's 64-bit type before the cast below. The caller's min and max must
    // themselves fit in an int, or the cast could change the number.
    if (number->get() < min || number->get() > max) {
        std::ostringstream reason;
        reason << "must lie between " << min << " and " << max;
        problems_.Add(node->source(), SettingName(key), reason.str());
        return;
    }
    value = static_cast<int>(number->get());
}

void TSettingsTable::ReadSeconds(std::string_view key, std::chrono::milliseconds& value, double min,
                                 double max) {
    const toml::node* node = table_.get(key);
    if (node == nullptr)
        return;
    std::optional<double> seconds;
    // TOML keeps integers and floats as separate types, so 2 and 2.0 need a branch each to be both
    // accepted.
    if (const auto* whole = node->as_integer())
        seconds = static_cast<double>(whole->get());
    else if (const auto* fraction = node->as_floating_point())
        seconds = fraction->get();
    if (!seconds) {
        problems_.Add(node->source(), SettingName(key), "expected a number of seconds");
        return;
    }
    // Written as a negated "inside" test because every comparison with nan is false; "outside"
    // tests would let it through.
    if (!(*seconds >= min && *seconds <= max)) { // also refuses nan
        std::ostringstream reason;
        reason << "must lie between " << min << " and " << max;
        problems_.Add(node->source(), SettingName(key), reason.str());
        return;
    }
    // Rounds to the nearest millisecond: 0.5 becomes 500 ms and 1.2346 becomes 1235 ms.
    value = std::chrono::round<std::chrono::milliseconds>(std::chrono::duration<double>(*seconds));
}

void TSettingsTable::ReadBoolean(std::string_view key, bool& value) {
    const toml::node* node = table_.get(key);
    if (node == nullptr)
        return;
    if (const auto* flag = node->as_boolean())
        value = flag->get();
    else
        problems_.Add(node->source(), SettingName(key), "expected true or false");
}

const toml::table* TSettingsTable::SubTable(std::string_view key) {
    const toml::node* node = table_.get(key);
    if (node == nullptr)
        return nullptr;
    if (const auto* table = node->as_table())
        return table;
    problems_.Add(node->source(), SettingName(key), "expected a table");
    return nullptr;
}

void TSettingsTable::RejectUnknown(std::initializer_list<std::string_view> known) {
    for (auto&& [key, node] : table_)
        if (std::find(known.begin(), known.end(), key.str()) == known.end())
            problems_.Add(key.source(), SettingName(key.str()), "unknown setting");
}

} // namespace dualserv
