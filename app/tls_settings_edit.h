#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dualserv {

// The settings text with [tls] certificate and key naming the two files, added or changed.
// Everything else of the text, comments included, stays as it was; only where [tls] is written
// in a form a line edit cannot change safely (an inline table, dotted keys) is the whole text
// written anew from its values. Raises ESettingsFile (naming `fileName`) when the text is no
// TOML or `tls` is no table; nothing is to be written then.
std::string WithTlsFiles(std::string_view text, std::string_view fileName,
                         const std::filesystem::path& certificate,
                         const std::filesystem::path& key);

} // namespace dualserv
