#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dualserv::fs {
class FileSystem;
}

namespace dualserv {

// Raised when an account's home does not exist and cannot be made.
class EAccountHome : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An account's home as the FTP engine wants it: a drive-letter folder in directory form
// ("c:/alice" and "C:\alice" give "C:\alice\"), with "." and ".." resolved the way the file
// system resolves them. Nothing for a text that names no folder of a drive (no drive letter, a
// UNC path, a NUL byte).
std::optional<std::string> AccountHomeFolder(std::string_view text);

// Makes the home (a folder as AccountHomeFolder gives it) and every missing folder above it, on
// the first login of its account. Raises EAccountHome when a level cannot be made.
void CreateAccountHome(fs::FileSystem& files, const std::string& home);

} // namespace dualserv
