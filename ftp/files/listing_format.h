#pragma once

// The lines of the three listing kinds, made from one directory entry:
//   detailed (LIST)  "-rw-rw-rw-   1 ftp      ftp         1234 Mar 09 14:05 readme.txt" CR LF
//   facts (MLSD)     "type=file;size=1234;perm=fdrwa;create=...;modify=...; readme.txt"
//   names (NLST)     "readme.txt" CR LF, or with the client's path "docs/readme.txt" CR LF

#include "ftp/files/mlst_facts.h"
#include "platform/fs/dir_entry.h"

#include <string>

enum class TListingKind { lkNames, lkDetailed, lkFacts };

// What every line of one listing shares.
struct TListingStyle {
    TListingKind Kind = TListingKind::lkNames;
    int CurrentYear = 0;                  // detailed: time or year in the date column
    TMlstFacts Facts = TMlstFacts::All(); // facts: the session's selection
    std::string NamePrefix;               // names: the path the client gave
};

// One detailed line with CR LF; CurrentYear decides between time and year in the date column.
std::string FormatDetailedEntry(const dualserv::fs::DirEntry& Entry, int CurrentYear);
// The selected facts in serving order (type, size, perm, create, modify), each "name=value;",
// then a blank and the name; no CR LF.
std::string FormatFactsEntry(const dualserv::fs::DirEntry& Entry, TMlstFacts Facts);
// The entry's line of the listing's kind, CR LF included.
std::string FormatListingLine(const dualserv::fs::DirEntry& Entry, const TListingStyle& Style);
