#pragma once

#include "app/settings.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>

namespace dualserv {

// The settings in a TOML text; ESettingsFile (naming the file, line and reason of every
// mistake) when it cannot be parsed, holds an unknown setting or a value of the wrong type.
TDualservSettings ParseSettings(std::string_view text, std::string_view fileName);

// The settings of the file, read at start-up. A file that cannot be read or used is
// reported on `errors` and then treated as absent: no accounts, default options.
TDualservSettings LoadSettings(const std::optional<std::filesystem::path>& file,
                               std::ostream& errors);

// The file's text; ESettingsFile with the system's reason when it cannot be read.
std::string ReadSettingsText(const std::filesystem::path& file);

} // namespace dualserv
