/*
 * Filters the results of a pattern search for listings. AppendListingLines formats each entry that
 * passes and FindFirstListed stops at the first one; both share the hidden-entry rule, which
 * ShowHidden switches off for the former.
 */
#include "ftp/files/directory_search.h"

namespace {

bool IsDotEntry(const std::string& Name) {
    return Name == "." || Name == "..";
}

} // namespace

bool IsListedByDefault(const dualserv::fs::DirEntry& Entry) {
    return !Entry.attributes.hidden;
}

bool AppendListingLines(const dualserv::fs::FileSystem& Files, std::string_view Pattern,
                        const TListingStyle& Style, bool ShowHidden, std::ostream& Out) {
    bool Wrote = false;
    for (const dualserv::fs::DirEntry& Entry : Files.FindFiles(Pattern)) {
        if (!ShowHidden && !IsListedByDefault(Entry))
            continue;
        // Applies even with ShowHidden set.
        if (Style.Kind == TListingKind::lkNames && IsDotEntry(Entry.name))
            continue;
        Out << FormatListingLine(Entry, Style);
        Wrote = true;
    }
    return Wrote;
}

std::optional<dualserv::fs::DirEntry> FindFirstListed(const dualserv::fs::FileSystem& Files,
                                                      std::string_view Pattern) {
    // The reference is not const, so the entry can be moved out of the results.
    for (dualserv::fs::DirEntry& Entry : Files.FindFiles(Pattern))
        if (IsListedByDefault(Entry))
            return std::move(Entry);
    return std::nullopt;
}
