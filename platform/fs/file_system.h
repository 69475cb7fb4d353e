#pragma once

// The host file system as the FTP engine sees it: drive-letter paths ("C:\dir\file", a directory
// path ends with "\"; "/" works as "\") on a Linux host.
//
//   DriveMap drives = DefaultDriveMap();        // or {{'C', "/srv/ftp"}, {'D', ...}}
//   FileSystem files(drives);                   // one per server; tests make their own
//
//   files.DirectoryExists("C:\\TEMP\\")          // bool; FileExists likewise (not a directory)
//   files.Stat("C:\\TEMP\\a.txt")                // optional<DirEntry>: attributes, 64-bit size,
//                                                //   creation/last-write FileTime, local stamp
//   files.FindFiles("C:\\TEMP\\*.txt")           // vector<DirEntry>, sorted, "." and ".." first
//   files.CreateDirectory / RemoveDirectory / DeleteFile / Rename    // bool: done or not
//   files.OpenForRead(path, ShareMode::DenyNone)                     // FileHandle, or FsError
//   files.OpenForWrite(path, WriteMode::CreateOrTruncate, ShareMode::Exclusive)
//   handle.SetLastWriteTime(fileTime)            // file times: see file_time.h
//
// Confinement: each drive letter maps to a host directory, its drive root, and nothing outside a
// drive root is ever opened, listed, written, renamed or deleted: ".." stops at the root, names
// never carry "/" or NUL, and every path is resolved with openat2(RESOLVE_BENEATH) from the root's
// descriptor, so a symbolic link may be followed only while it stays below the root. Unmapped
// drive letters, UNC paths ("\\server\share\...") and paths without a drive name nothing: every
// access reports "does not exist". Names are case-sensitive; drive letters are not.
//
// Sharing: opens honour each other's ShareMode within this process (a file being read cannot be
// truncated by another session; see share_table.h); other processes are not restricted. Deleting
// or renaming a file that is open here fails, as on the system these paths come from.
//
// Every member may be called from any thread.

#include "platform/fs/dir_entry.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file_handle.h"
#include "platform/fs/fs_error.h"
#include "platform/fs/physical_path.h"
#include "platform/fs/share_table.h"
#include "platform/fs/unique_fd.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dualserv::fs {

enum class WriteMode {
    CreateOrTruncate, // a new file, or an existing one emptied
    OpenExisting,     // an existing file, nothing truncated, positioned at 0 (seek to append)
    CreateNew,        // a new file only; AlreadyExists if the name is taken
};

class FileSystem {
public:
    // Opens every drive root; raises FsError for a root that is not a directory or a letter that
    // is not A to Z.
    explicit FileSystem(const DriveMap& drives);

    bool DirectoryExists(std::string_view path) const;
    // True for anything that exists and is not a directory.
    bool FileExists(std::string_view path) const;
    // The entry the path names (symbolic links followed while they stay inside the root).
    std::optional<DirEntry> Stat(std::string_view path) const;

    // Directory search: Pattern is a directory path followed by a name that may hold "*" and "?"
    // ("*.*" matches every name). Wildcards in a directory part, a missing directory or a pattern
    // ending in "\" find nothing. Entries come sorted by name in byte order, "." and ".." first;
    // those two are reported everywhere but at a drive root. Links that lead out of the root, or
    // nowhere, are left out.
    std::vector<DirEntry> FindFiles(std::string_view pattern) const;

    // One level; the parent must exist.
    bool CreateDirectory(std::string_view path);
    // Only an empty directory; never a drive root.
    bool RemoveDirectory(std::string_view path);
    // Files only; fails for a read-only file and for one open in this process.
    bool DeleteFile(std::string_view path);
    // Moves a file or directory; never replaces an existing target, never moves a drive root.
    bool Rename(std::string_view from, std::string_view to);

    // A regular file for reading. Raises FsError (NotFound, AccessDenied, InUse, ...).
    FileHandle OpenForRead(std::string_view path, ShareMode share) const;
    // A regular file for reading and writing; a read-only file is refused (AccessDenied).
    FileHandle OpenForWrite(std::string_view path, WriteMode mode, ShareMode share);

private:
    struct DriveRoot {
        UniqueFd fd;
        FileKey key;
    };
    // A parsed path together with the root it lies below.
    struct Location {
        const DriveRoot* root;
        PhysicalPath path;
    };

    std::optional<Location> Locate(std::string_view path) const;
    std::optional<struct statx> StatLocation(const Location& location) const;
    FileHandle Open(std::string_view path, int flags, bool writeAccess, ShareMode share,
                    bool truncate) const;
    // The parent directory of a path's last name, opened for *at calls; the path must have names.
    UniqueFd OpenParent(const Location& location) const;

    std::array<std::optional<DriveRoot>, 26> roots_;
    std::shared_ptr<ShareTable> shares_ = std::make_shared<ShareTable>();
};

} // namespace dualserv::fs
