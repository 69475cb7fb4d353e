#pragma once

#include "platform/fs/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dualserv {

// The served folder cannot be opened, or a file in it cannot be looked at.
class EServedFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request's document as a path relative to the served folder: "\" and "/" both separate
// segments, empty and "." segments drop out and ".." removes the segment before it. Empty for
// the folder itself; none when the document climbs out of the folder or holds a NUL.
std::optional<std::string> DocumentPathInFolder(std::string_view document);

// A regular file of the served folder, held open for reading.
struct TServedFile {
    fs::UniqueFd Handle;
    std::string Name; // its last segment, which names its content type
    std::uint64_t Size = 0;
    std::chrono::system_clock::time_point Modified;
    std::uint64_t Device = 0; // with Inode, which file it is
    std::uint64_t Inode = 0;
};

// What a document names in the served folder: a regular file (opened), a folder, or neither.
struct TServedEntry {
    std::optional<TServedFile> File;
    bool IsFolder = false;
};

// The folder whose files the HTTP server hands out. Nothing outside it is ever opened: names are
// resolved by the kernel beneath the folder's descriptor, symbolic links included.
class TServedFolder {
public:
    // Raises EServedFolderError when the folder cannot be opened.
    explicit TServedFolder(const std::filesystem::path& folder);

    // The regular file that the document names inside the folder; none when there is no such
    // file (missing, a directory or another kind of file, or outside the folder). Raises
    // EServedFolderError for other failures, such as running out of descriptors.
    std::optional<TServedFile> OpenRegularFile(std::string_view document) const;
    // The same, and when the document names a folder of the served folder (the folder itself
    // included), says so. Raises EServedFolderError as OpenRegularFile does.
    TServedEntry Look(std::string_view document) const;

private:
    fs::UniqueFd directory_;
};

// The folder that holds the running program file.
std::filesystem::path ProgramFolder();

} // namespace dualserv
