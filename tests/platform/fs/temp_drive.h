#pragma once

#include "platform/fs/file_system.h"

#include <filesystem>
#include <map>
#include <string>

namespace dualserv::fs::testing {

// A temporary folder holding a drive root and, beside it, places that must never be touched:
//   base/drive/          the root of drive C:
//   base/drive2/         a sibling whose name extends the root's name
//   base/outside/        an unrelated folder
// Removed with everything in it when the fixture goes away.
class TempDrive {
public:
    TempDrive();
    ~TempDrive();
    TempDrive(const TempDrive&) = delete;
    TempDrive& operator=(const TempDrive&) = delete;

    const std::filesystem::path& Base() const { return base_; }
    const std::filesystem::path& Root() const { return root_; }
    FileSystem& Files() { return files_; }

    // Writes a file below the root (RelativePath with "/"), creating its folders.
    void Write(const std::string& relativePath, const std::string& content) const;
    std::string Read(const std::string& relativePath) const;

    // Every file and folder outside the root, with file contents and times: compare two
    // snapshots to prove that nothing outside was touched.
    std::map<std::string, std::string> OutsideSnapshot() const;

private:
    std::filesystem::path base_;
    std::filesystem::path root_;
    FileSystem files_;
};

// Sets an environment variable for the lifetime of the guard.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string oldValue_;
    bool hadValue_;
};

} // namespace dualserv::fs::testing
