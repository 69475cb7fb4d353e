#pragma once

// The lines of the three listing kinds, made from one directory entry:
//   detailed (LIST)  "-rw-rw-rw-   1 ftp      ftp         1234 Mar 09 14:05 readme.txt" CR LF
//   facts (MLSD)     "size=1234;type=file;perm=fdrwa;create=...;modify=...; readme.txt"
//   names (NLST)     "readme.txt" CR LF

#include "platform/fs/dir_entry.h"

#include <string>

enum class TListingKind { lkNames, lkDetailed, lkFacts };

// One detailed line with CR LF; CurrentYear decides between time and year in the date column.
std::string FormatDetailedEntry(const dualserv::fs::DirEntry& Entry, int CurrentYear);
// The facts in the order size, type, perm, create, modify, then "; " and the name; no CR LF.
std::string FormatFactsEntry(const dualserv::fs::DirEntry& Entry);
// The entry's line of the given kind, CR LF included.
std::string FormatListingLine(const dualserv::fs::DirEntry& Entry, TListingKind Kind,
                              int CurrentYear);
