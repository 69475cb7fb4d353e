#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dualserv::fs {

// A drive-letter path taken apart: "C:\dir\sub\" is drive 'C', names {"dir", "sub"}, and
// directory form (it ended with a separator). The drive root has no names.
struct PhysicalPath {
    char drive = 'C';
    std::vector<std::string> names;
    bool directoryForm = false;

    bool operator==(const PhysicalPath&) const = default;
};

// Parses "X:\a\b" (backslashes or slashes; the drive letter in either case, reported upper case).
// "." segments and empty segments vanish and ".." removes the name before it, never going above
// the drive root. UNC paths, paths without a drive letter and texts holding a NUL byte name
// nothing (nullopt). The names that come out never hold a separator, "." or "..".
std::optional<PhysicalPath> ParsePhysicalPath(std::string_view text);

// The names joined with "/", or "." for the drive root: a path relative to the drive root.
std::string HostRelativePath(const std::vector<std::string>& names);

} // namespace dualserv::fs
