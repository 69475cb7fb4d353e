/*
 * Builds and removes the temporary folders the file system tests run in, and sets environment
 * variables for a limited time. Each TempDrive gets its own base folder, with the drive root next
 * to sibling folders that hold marker files. Write and Read go straight to the host, past the
 * FileSystem under test, so they can serve as an independent check. OutsideSnapshot records
 * everything beside the root for comparison before and after an operation.
 */
#include "temp_drive.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace dualserv::fs::testing {

namespace {

std::filesystem::path MakeBase() {
    std::string templateText = (std::filesystem::temp_directory_path() / "fs-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
    // string holds the real path afterwards.
    if (::mkdtemp(templateText.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    const std::filesystem::path base = templateText;
    std::filesystem::create_directories(base / "drive");
    std::filesystem::create_directories(base / "drive2");
    std::filesystem::create_directories(base / "outside");
    // The path of "drive2" begins with the whole path of "drive", so a bare prefix comparison
    // would take this file for one inside the root.
    std::ofstream(base / "drive2" / "secret.txt") << "sibling secret";
    std::ofstream(base / "outside" / "secret.txt") << "outside secret";
    return base;
}

} // namespace

// Members are initialised in the order of their declaration; root_ needs base_, and files_ needs
// root_.
TempDrive::TempDrive()
    : base_(MakeBase()), root_(base_ / "drive"), files_(DriveMap{{'C', root_}}) {}

TempDrive::~TempDrive() {
    // The error_code overloads keep a failed cleanup from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::permissions(base_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(base_, ignored);
}

void TempDrive::Write(const std::string& relativePath, const std::string& content) const {
    const std::filesystem::path path = root_ / relativePath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A missing file reads as an empty string, just like an empty one.
std::string TempDrive::Read(const std::string& relativePath) const {
    std::ifstream in(root_ / relativePath, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::map<std::string, std::string> TempDrive::OutsideSnapshot() const {
    std::map<std::string, std::string> snapshot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base_)) {
        const std::filesystem::path relative = entry.path().lexically_relative(base_);
        // Compares the whole first path component, so "drive" and its contents are skipped but
        // "drive2" is kept.
        if (*relative.begin() == "drive") {
            continue;
        }
        // lstat gives the time of a link itself, not of its target. A folder's time changes when
        // an entry is added or removed, so even a file created and deleted again leaves a trace.
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        std::string description = std::to_string(status.st_mtim.tv_sec) + "." +
                                  std::to_string(status.st_mtim.tv_nsec) + " ";
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            description += content.str();
        }
        snapshot[relative.string()] = description;
    }
    return snapshot;
}

ScopedEnv::ScopedEnv(const char* name, const char* value)
    : name_(name), hadValue_(std::getenv(name) != nullptr) {
    if (hadValue_) {
        // Copied into a string, because the pointer from getenv may become invalid once the
        // variable is changed.
        oldValue_ = std::getenv(name);
    }
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

// hadValue_ keeps a variable that was unset apart from one that was set to an empty string.
ScopedEnv::~ScopedEnv() {
    if (hadValue_) {
        ::setenv(name_.c_str(), oldValue_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

} // namespace dualserv::fs::testing
