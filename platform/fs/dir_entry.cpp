/*
 * Translates a name and its statx result into the entry that searches and status queries report,
 * mapping Unix mode bits and a leading dot to drive-letter attributes.
 */
#include "platform/fs/dir_entry.h"

namespace dualserv::fs {

namespace {

FileTime FromStatx(const statx_timestamp& stamp) {
    return FileTimeFromTimespec(stamp.tv_sec, stamp.tv_nsec);
}

bool HasBirthTime(const struct statx& status) {
    // Some file systems set the mask bit yet report no time at all.
    return (status.stx_mask & STATX_BTIME) != 0 &&
           (status.stx_btime.tv_sec != 0 || status.stx_btime.tv_nsec != 0);
}

} // namespace

DirEntry MakeDirEntry(std::string name, const struct statx& status, long offsetSecondsEast) {
    DirEntry entry;
    const bool isRegular = S_ISREG(status.stx_mode);
    entry.attributes.directory = S_ISDIR(status.stx_mode);
    entry.attributes.readOnly = (status.stx_mode & S_IWUSR) == 0;
    // Must be worked out before name is moved into the entry below.
    entry.attributes.hidden = name.starts_with('.') && name != "." && name != "..";
    entry.attributes.archive = isRegular;
    entry.name = std::move(name);
    entry.size = isRegular ? static_cast<std::int64_t>(status.stx_size) : 0;
    // Without a usable birth time the inode change time stands in, which later changes to mode or
    // content move forward.
    entry.creationTime = FromStatx(HasBirthTime(status) ? status.stx_btime : status.stx_ctime);
    entry.lastWriteTime = FromStatx(status.stx_mtime);
    entry.localStamp = LocalStampOf(entry.lastWriteTime, offsetSecondsEast);
    return entry;
}

} // namespace dualserv::fs
