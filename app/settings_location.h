#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dualserv {

// The places searched for the settings file, in order: the --config file, $DUALSERV_CONFIG,
// $XDG_CONFIG_HOME/dualserv/dualserv.toml (default ~/.config/...), /etc/dualserv/dualserv.toml.
std::vector<std::filesystem::path>
SettingsCandidates(const std::optional<std::string>& configOption);

// The file to read: the --config file whatever its state (so that a wrong name is reported),
// otherwise the first candidate that exists; nothing when none does.
std::optional<std::filesystem::path>
FindSettingsFile(const std::optional<std::string>& configOption);

// The file that `passwd` changes: the --config or $DUALSERV_CONFIG file even when it does not
// exist yet, otherwise the one read at start-up, otherwise the user's own new file.
std::filesystem::path SettingsFileToWrite(const std::optional<std::string>& configOption);

// $XDG_DATA_HOME, by default ~/.local/share.
std::filesystem::path DataHome();

} // namespace dualserv
