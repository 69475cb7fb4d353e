/*
 * Works out where the settings file and the data folder lie, from the command line, environment
 * variables and fixed defaults. An ordered candidate list serves the search for a file to read.
 * The search for a file to write follows the same order but also accepts names that do not exist
 * yet. Nothing here opens a file or keeps state, so each call sees the environment as it is then.
 */
#include "app/settings_location.h"

#include <cstdlib>
#include <system_error>

namespace dualserv {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable gives an empty string, since a std::string must not be built from null;
    // callers therefore treat unset and empty alike.
    return value ? value : "";
}

std::filesystem::path HomeFolder() {
    return Environment("HOME");
}

// An XDG base folder: the variable when it holds an absolute path, else the default below $HOME.
std::filesystem::path XdgFolder(const char* variable, const char* fallbackBelowHome) {
    const std::filesystem::path configured = Environment(variable);
    // An empty path is not absolute, so an unset, empty or relative variable takes the default.
    return configured.is_absolute() ? configured : HomeFolder() / fallbackBelowHome;
}

std::filesystem::path UserSettingsFile() {
    return XdgFolder("XDG_CONFIG_HOME", ".config") / "dualserv" / "dualserv.toml";
}

} // namespace

std::filesystem::path DataHome() {
    return XdgFolder("XDG_DATA_HOME", ".local/share");
}

std::vector<std::filesystem::path>
SettingsCandidates(const std::optional<std::string>& configOption) {
    std::vector<std::filesystem::path> candidates;
    if (configOption)
        candidates.emplace_back(*configOption);
    if (const std::string fromEnvironment = Environment("DUALSERV_CONFIG");
        !fromEnvironment.empty())
        candidates.emplace_back(fromEnvironment);
    candidates.push_back(UserSettingsFile());
    candidates.emplace_back("/etc/dualserv/dualserv.toml");
    return candidates;
}

std::optional<std::filesystem::path>
FindSettingsFile(const std::optional<std::string>& configOption) {
    if (configOption)
        return std::filesystem::path(*configOption);
    for (const auto& candidate : SettingsCandidates(configOption)) {
        std::error_code ignored;
        // The error_code overload does not throw: a candidate that cannot be examined counts as
        // missing and the search moves on.
        if (std::filesystem::exists(candidate, ignored))
            return candidate;
    }
    return std::nullopt;
}

std::filesystem::path SettingsFileToWrite(const std::optional<std::string>& configOption) {
    // A file named on purpose is written even when it does not exist yet.
    if (configOption)
        return *configOption;
    if (const std::string fromEnvironment = Environment("DUALSERV_CONFIG");
        !fromEnvironment.empty())
        return fromEnvironment;
    if (const auto found = FindSettingsFile(configOption))
        return *found;
    return UserSettingsFile();
}

} // namespace dualserv
