#pragma once

#include "platform/fs/file_time.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace dualserv::fs {

// The attributes a drive-letter file system reports; system and volume-label never occur here.
struct Attributes {
    bool directory = false;
    bool readOnly = false; // the owner has no write permission
    bool hidden = false;   // the name begins with "." (but is not "." or "..")
    bool archive = false;  // a regular file

    bool operator==(const Attributes&) const = default;
};

// One file or directory as a search or a status query reports it.
struct DirEntry {
    std::string name; // without its directory; empty for a drive root
    Attributes attributes;
    std::int64_t size = 0; // 0 for anything but a regular file
    FileTime creationTime = 0;
    FileTime lastWriteTime = 0;
    CivilTime localStamp; // last write in local time, whole seconds

    bool operator==(const DirEntry&) const = default;
};

// Builds the entry named Name from its statx fields. OffsetSecondsEast makes the local stamp.
DirEntry MakeDirEntry(std::string name, const struct statx& status, long offsetSecondsEast);

} // namespace dualserv::fs
