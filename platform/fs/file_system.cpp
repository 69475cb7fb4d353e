/*
 * Carries out file operations on drive-letter paths against host directories. Locate parses a path
 * and finds its drive's root. Status queries and opens then resolve the remaining names below that
 * root, while creating or removing directories, deleting and renaming open the parent there and
 * act on the last name alone. Open enters each file in the share table, and deleting, like
 * renaming a regular file, goes through the same table.
 */
#include "platform/fs/file_system.h"

#include "platform/fs/beneath.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dualserv::fs {

namespace {

const std::string kOpenContext = "Cannot open file";

// The path below its root; a directory-form path keeps its trailing "/" so that only a
// directory can match it.
std::string RelativePathOf(const PhysicalPath& path) {
    std::string relative = HostRelativePath(path.names);
    if (path.directoryForm && !path.names.empty()) {
        relative += '/';
    }
    return relative;
}

// Device and inode identify the file itself, so different paths or hard links to one file give the
// same key.
FileKey KeyOf(const struct stat& status) {
    return FileKey{status.st_dev, status.st_ino};
}

} // namespace

FileSystem::FileSystem(const DriveMap& drives) {
    for (const auto& [letter, directory] : drives) {
        // Clearing bit 0x20 turns a lower-case letter into upper case: 'c' (0x63) becomes 'C'
        // (0x43).
        const char drive = static_cast<char>(letter & ~0x20);
        if (drive < 'A' || drive > 'Z') {
            throw FsError(FsErrc::NotFound, std::string("Cannot map drive ") + letter,
                          "not a drive letter");
        }
        const std::string context =
            std::string("Cannot open drive root ") + drive + ": " + directory.string();
        // O_PATH is enough for a starting point of later lookups and needs no read permission on
        // the directory. Holding the descriptor ties the drive to this directory even if it is
        // renamed.
        UniqueFd fd(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat status {};
        if (!fd.IsOpen() || ::fstat(fd.Get(), &status) != 0) {
            throw ErrorFromErrno(errno, context);
        }
        roots_[drive - 'A'] = DriveRoot{std::move(fd), KeyOf(status)};
    }
}

std::optional<FileSystem::Location> FileSystem::Locate(std::string_view path) const {
    std::optional<PhysicalPath> parsed = ParsePhysicalPath(path);
    if (!parsed) {
        return std::nullopt;
    }
    // Drive 'C' is slot 2; a letter that was never mapped has an empty slot.
    const std::optional<DriveRoot>& root = roots_[parsed->drive - 'A'];
    if (!root) {
        return std::nullopt;
    }
    // The result points into roots_, so it must not outlive this FileSystem.
    return Location{&*root, std::move(*parsed)};
}

std::optional<struct statx> FileSystem::StatLocation(const Location& location) const {
    struct statx status {};
    // Any failure, not just a missing name, gives an empty result, so callers cannot tell "absent"
    // from "no permission".
    if (!StatBeneath(location.root->fd.Get(), RelativePathOf(location.path), status)) {
        return std::nullopt;
    }
    return status;
}

bool FileSystem::DirectoryExists(std::string_view path) const {
    const std::optional<Location> location = Locate(path);
    const std::optional<struct statx> status = location ? StatLocation(*location) : std::nullopt;
    return status && S_ISDIR(status->stx_mode);
}

bool FileSystem::FileExists(std::string_view path) const {
    const std::optional<Location> location = Locate(path);
    const std::optional<struct statx> status = location ? StatLocation(*location) : std::nullopt;
    // Whatever is not a directory counts as a file here, FIFOs and devices included, although Open
    // accepts regular files only.
    return status && !S_ISDIR(status->stx_mode);
}

std::optional<DirEntry> FileSystem::Stat(std::string_view path) const {
    const std::optional<Location> location = Locate(path);
    const std::optional<struct statx> status = location ? StatLocation(*location) : std::nullopt;
    if (!status) {
        return std::nullopt;
    }
    const std::vector<std::string>& names = location->path.names;
    return MakeDirEntry(names.empty() ? std::string() : names.back(), *status,
                        LocalOffsetSecondsEast());
}

UniqueFd FileSystem::OpenParent(const Location& location) const {
    const std::vector<std::string>& names = location.path.names;
    // The path must have at least one name, because end() - 1 is undefined on an empty list; the
    // callers check this first. For the names TEMP, A, B the parent is TEMP, A.
    const std::vector<std::string> parentNames(names.begin(), names.end() - 1);
    return UniqueFd(
        OpenBeneath(location.root->fd.Get(), HostRelativePath(parentNames), O_PATH | O_DIRECTORY));
}

bool FileSystem::CreateDirectory(std::string_view path) {
    const std::optional<Location> location = Locate(path);
    if (!location || location->path.names.empty()) {
        return false;
    }
    const UniqueFd parent = OpenParent(*location);
    // Only the last name is resolved here, relative to the open parent, so swapping a directory on
    // the path for a link no longer redirects the call. The process umask still trims 0777.
    return parent.IsOpen() &&
           ::mkdirat(parent.Get(), location->path.names.back().c_str(), 0777) == 0;
}

bool FileSystem::RemoveDirectory(std::string_view path) {
    const std::optional<Location> location = Locate(path);
    // SECURITY: a drive root has no name below a parent inside the root, and stays.
    if (!location || location->path.names.empty()) {
        return false;
    }
    const UniqueFd parent = OpenParent(*location);
    // AT_REMOVEDIR makes unlinkat behave like rmdir: it fails on a directory that is not empty and
    // on a link to a directory.
    return parent.IsOpen() &&
           ::unlinkat(parent.Get(), location->path.names.back().c_str(), AT_REMOVEDIR) == 0;
}

bool FileSystem::DeleteFile(std::string_view path) {
    const std::optional<Location> location = Locate(path);
    if (!location || location->path.names.empty() || location->path.directoryForm) {
        return false;
    }
    const UniqueFd parent = OpenParent(*location);
    const char* leaf = location->path.names.back().c_str();
    struct stat status {};
    // A link is removed itself, never what it points to.
    if (!parent.IsOpen() || ::fstatat(parent.Get(), leaf, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(status.st_mode)) {
        return false;
    }
    // The host asks for write permission on the parent, not on the file, when unlinking, so
    // read-only files are protected only by this check.
    if (S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0) {
        return false;
    }
    // The unlink is handed to the share table to run. The key comes from the file itself, so an
    // open made through another hard link is matched too.
    return shares_->RunIfNotOpen(KeyOf(status),
                                 [&] { return ::unlinkat(parent.Get(), leaf, 0) == 0; });
}

bool FileSystem::Rename(std::string_view from, std::string_view to) {
    const std::optional<Location> source = Locate(from);
    const std::optional<Location> target = Locate(to);
    if (!source || !target || source->path.names.empty() || target->path.names.empty()) {
        return false;
    }
    const UniqueFd sourceParent = OpenParent(*source);
    const UniqueFd targetParent = OpenParent(*target);
    const char* sourceLeaf = source->path.names.back().c_str();
    const char* targetLeaf = target->path.names.back().c_str();
    struct stat status {};
    if (!sourceParent.IsOpen() || !targetParent.IsOpen() ||
        ::fstatat(sourceParent.Get(), sourceLeaf, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    const auto move = [&] {
        // With RENAME_NOREPLACE the kernel refuses an existing target in the same step as the
        // move; a separate test beforehand would leave a gap in which the target could appear.
        return ::renameat2(sourceParent.Get(), sourceLeaf, targetParent.Get(), targetLeaf,
                           RENAME_NOREPLACE) == 0;
    };
    // Open rejects everything but regular files, so directories and links have no share entry and
    // move without asking the table.
    return S_ISREG(status.st_mode) ? shares_->RunIfNotOpen(KeyOf(status), move) : move();
}

FileHandle FileSystem::Open(std::string_view path, int flags, bool writeAccess, ShareMode share,
                            bool truncate) const {
    const std::optional<Location> location = Locate(path);
    if (!location) {
        throw FsError(FsErrc::NotFound, kOpenContext, "file not found");
    }
    // O_NONBLOCK keeps a FIFO from stalling the open; only regular files get past the check.
    UniqueFd fd(OpenBeneath(location->root->fd.Get(), RelativePathOf(location->path),
                            flags | O_NONBLOCK, 0666));
    struct stat status {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &status) != 0) {
        throw ErrorFromErrno(errno, kOpenContext);
    }
    if (!S_ISREG(status.st_mode)) {
        throw FsError(FsErrc::AccessDenied, kOpenContext, "not a file");
    }
    // Even where the host would let us (running as root), a read-only file is not written.
    if (writeAccess && (status.st_mode & S_IWUSR) == 0) {
        throw FsError(FsErrc::AccessDenied, kOpenContext, "file is read-only");
    }
    // Registering comes after the type and read-only checks, so an open they refuse leaves no
    // entry behind.
    const std::optional<std::uint64_t> ticket =
        shares_->TryAcquire(KeyOf(status), writeAccess, share);
    if (!ticket) {
        throw FsError(FsErrc::InUse, kOpenContext, "file is in use");
    }
    // Read before fd is moved into the handle on the next line.
    const int fdNumber = fd.Get();
    // From here the handle owns descriptor and ticket, so its destructor closes the file and
    // releases the entry if truncating throws.
    FileHandle handle(std::move(fd), shares_, KeyOf(status), *ticket);
    // Emptied only now that the sharing check has passed: a reader elsewhere keeps its bytes.
    // An empty file is left alone: truncating one still makes ext4 write the whole new content
    // back when the file is closed, on the closing thread.
    if (truncate && status.st_size > 0 && ::ftruncate(fdNumber, 0) != 0) {
        throw ErrorFromErrno(errno, kOpenContext);
    }
    ::fcntl(fdNumber, F_SETFL, ::fcntl(fdNumber, F_GETFL) & ~O_NONBLOCK);
    return handle;
}

FileHandle FileSystem::OpenForRead(std::string_view path, ShareMode share) const {
    return Open(path, O_RDONLY, false, share, false);
}

FileHandle FileSystem::OpenForWrite(std::string_view path, WriteMode mode, ShareMode share) {
    // O_TRUNC is never added, since the kernel would empty the file during the open, before the
    // sharing check; Open truncates later instead.
    int flags = O_RDWR;
    if (mode != WriteMode::OpenExisting) {
        flags |= O_CREAT;
    }
    if (mode == WriteMode::CreateNew) {
        // Together with O_CREAT this makes the open fail when the name already exists, even as a
        // dangling link.
        flags |= O_EXCL;
    }
    return Open(path, flags, true, share, mode == WriteMode::CreateOrTruncate);
}

} // namespace dualserv::fs
