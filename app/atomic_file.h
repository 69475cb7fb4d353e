#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace dualserv {

class EFileWrite : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces the file's content so that a reader sees the old file or the new one, never a part:
// a temporary file in the same folder is written, synced and renamed over the target. The new
// file has mode 0600, since it may hold password hashes, and keeps the owner and group of the
// file it replaces where the writer may give files away (root).
void WriteFileAtomically(const std::filesystem::path& path, std::string_view content);

} // namespace dualserv
