/*
 * Gets a file's size from directory search entries, skipping folders; -1 means no file.
 */
#include "ftp/files/file_size.h"

std::int64_t QueryFileSize(const dualserv::fs::FileSystem& Files, std::string_view Path) {
    for (const dualserv::fs::DirEntry& Entry : Files.FindFiles(Path))
        if (!Entry.attributes.directory)
            return Entry.size;
    return -1;
}
