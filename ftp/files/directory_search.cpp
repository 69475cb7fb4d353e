#include "ftp/files/directory_search.h"

bool IsListedByDefault(const dualserv::fs::DirEntry& Entry) {
    return !Entry.attributes.hidden;
}

bool AppendListingLines(const dualserv::fs::FileSystem& Files, std::string_view Pattern,
                        TListingKind Kind, bool ShowHidden, int CurrentYear, std::ostream& Out) {
    bool Wrote = false;
    for (const dualserv::fs::DirEntry& Entry : Files.FindFiles(Pattern)) {
        if (!ShowHidden && !IsListedByDefault(Entry))
            continue;
        Out << FormatListingLine(Entry, Kind, CurrentYear);
        Wrote = true;
    }
    return Wrote;
}

std::optional<dualserv::fs::DirEntry> FindFirstListed(const dualserv::fs::FileSystem& Files,
                                                      std::string_view Pattern) {
    for (dualserv::fs::DirEntry& Entry : Files.FindFiles(Pattern))
        if (IsListedByDefault(Entry))
            return std::move(Entry);
    return std::nullopt;
}
