#include "platform/fs/physical_path.h"

namespace dualserv::fs {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::optional<PhysicalPath> ParsePhysicalPath(std::string_view text) {
    // SECURITY: a NUL would cut the host path short of what was checked.
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // UNC paths ("\\server\share") and drive-less paths start with something else.
    if (text.size() < 2 || !IsDriveLetter(text[0]) || text[1] != ':') {
        return std::nullopt;
    }
    PhysicalPath path;
    path.drive = static_cast<char>(text[0] & ~0x20); // upper case, ASCII letters only
    const std::string_view rest = text.substr(2);
    path.directoryForm = !rest.empty() && IsSeparator(rest.back());

    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end])) {
            ++end;
        }
        // SECURITY: "/" splits like "\", so no name ever carries a host separator.
        const std::string_view name = rest.substr(start, end - start);
        if (name == "..") {
            // SECURITY: at the drive root ".." stays at the root.
            if (!path.names.empty()) {
                path.names.pop_back();
            }
        } else if (!name.empty() && name != ".") {
            path.names.emplace_back(name);
        }
        start = end + 1;
    }
    return path;
}

std::string HostRelativePath(const std::vector<std::string>& names) {
    if (names.empty()) {
        return ".";
    }
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty()) {
            joined += '/';
        }
        joined += name;
    }
    return joined;
}

} // namespace dualserv::fs
