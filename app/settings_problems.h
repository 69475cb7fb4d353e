#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <toml++/toml.h>
#include <vector>

namespace dualserv {

// Raised when a settings file cannot be used; the message names the file, the line and each
// reason, one per line.
class ESettingsFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Collects what is wrong with a settings file, so the user sees every mistake at once.
class TSettingsProblems {
public:
    explicit TSettingsProblems(std::string fileName) : fileName_(std::move(fileName)) {}

    void Add(const toml::source_region& where, std::string_view setting, std::string_view reason);
    // Raises ESettingsFile with every problem added, if there is any.
    void ThrowIfAny() const;

private:
    std::string fileName_;
    std::vector<std::string> lines_;
};

// Reads the settings of one TOML table into typed values, reporting wrong types and ranges.
class TSettingsTable {
public:
    TSettingsTable(const toml::table& table, std::string path, TSettingsProblems& problems)
        : table_(table), path_(std::move(path)), problems_(problems) {}

    void ReadString(std::string_view key, std::string& value);
    void ReadBoolean(std::string_view key, bool& value);
    void ReadInteger(std::string_view key, int& value, long long min, long long max);
    // A number of seconds, whole or with a fraction (0.5), kept to the millisecond.
    void ReadSeconds(std::string_view key, std::chrono::milliseconds& value, double min,
                     double max);
    // The node under `key` when it is a table; null when absent or (reported) of another type.
    const toml::table* SubTable(std::string_view key);
    // Reports every key of the table outside `known`.
    void RejectUnknown(std::initializer_list<std::string_view> known);

    std::string SettingName(std::string_view key) const;
    TSettingsProblems& Problems() { return problems_; }
    const toml::table& Table() const { return table_; }

private:
    const toml::table& table_;
    std::string path_;
    TSettingsProblems& problems_;
};

} // namespace dualserv
