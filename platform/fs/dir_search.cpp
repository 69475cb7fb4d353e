// The directory search: one pass of readdir over one directory, statx for each match.
#include "platform/fs/beneath.h"
#include "platform/fs/file_system.h"
#include "platform/fs/wildcard.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>

namespace dualserv::fs {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsDotEntry(std::string_view name) {
    return name == "." || name == "..";
}

// "." then "..", then every other name in byte order.
bool SearchOrder(const DirEntry& left, const DirEntry& right) {
    const auto rank = [](const std::string& name) {
        return name == "." ? 0 : name == ".." ? 1 : 2;
    };
    const int leftRank = rank(left.name);
    const int rightRank = rank(right.name);
    if (leftRank != rightRank) {
        return leftRank < rightRank;
    }
    return left.name < right.name;
}

} // namespace

std::vector<DirEntry> FileSystem::FindFiles(std::string_view pattern) const {
    const std::optional<Location> location = Locate(pattern);
    if (!location || location->path.directoryForm || location->path.names.empty()) {
        return {};
    }
    std::vector<std::string> directoryNames = location->path.names;
    const std::string namePattern = std::move(directoryNames.back());
    directoryNames.pop_back();
    if (std::any_of(directoryNames.begin(), directoryNames.end(), HasWildcard)) {
        return {};
    }
    const int rootFd = location->root->fd.Get();
    const std::string directoryPath = HostRelativePath(directoryNames);
    UniqueFd directoryFd(OpenBeneath(rootFd, directoryPath, O_RDONLY | O_DIRECTORY));
    struct stat directoryStatus {};
    if (!directoryFd.IsOpen() || ::fstat(directoryFd.Get(), &directoryStatus) != 0) {
        return {};
    }
    // SECURITY: a directory that is the root itself (also through a link) has no ".." to show.
    const bool atRoot =
        FileKey{directoryStatus.st_dev, directoryStatus.st_ino} == location->root->key;
    const std::unique_ptr<DIR, DirCloser> directory(::fdopendir(directoryFd.Get()));
    if (!directory) {
        return {};
    }
    directoryFd.Release();

    const long offsetSecondsEast = LocalOffsetSecondsEast();
    std::vector<DirEntry> entries;
    while (const dirent* item = ::readdir(directory.get())) {
        const std::string_view name = item->d_name;
        if ((atRoot && IsDotEntry(name)) || !MatchesWildcard(namePattern, name)) {
            continue;
        }
        struct statx status {};
        if (::statx(::dirfd(directory.get()), item->d_name, AT_SYMLINK_NOFOLLOW, kStatxMask,
                    &status) != 0) {
            continue; // removed since readdir saw it
        }
        if (S_ISLNK(status.stx_mode)) {
            // SECURITY: follow a link only as far as it stays below the drive root.
            const std::string linkPath =
                directoryNames.empty() ? std::string(name) : directoryPath + "/" + item->d_name;
            if (!StatBeneath(rootFd, linkPath, status)) {
                continue;
            }
        }
        entries.push_back(MakeDirEntry(std::string(name), status, offsetSecondsEast));
    }
    std::sort(entries.begin(), entries.end(), SearchOrder);
    return entries;
}

} // namespace dualserv::fs
