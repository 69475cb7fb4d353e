#pragma once

// The argument of LIST, NLST and MLSD: leading options, then an optional path.
//   "-la sub"     options "-la" (hidden entries shown), path "sub"
//   "-l -R"       options only: the current directory, not recursive
//   "-x.txt"      no option (an option holds letters and digits only): the path "-x.txt"
// And the path NLST puts before each name, so that a client gets back the path it gave:
//   folder "d/sub" -> "d/sub/"    file or pattern "d/sub/*.txt" -> "d/sub/"    "*.txt" -> ""

#include <string>
#include <string_view>

struct TListingArgument {
    // An option holds "a" or "A" (-a, -la, -al, -A): hidden entries are listed too.
    bool ShowHidden = false;
    std::string Path;
};

// Words that begin with "-" followed by letters and digits are options, as ls takes them; every
// other option letter is accepted and ignored. The path is the rest, blanks inside kept.
TListingArgument ParseListingArgument(std::string_view Params);

// The client's path (either separator; the result uses "/") as NLST's prefix of each name:
// whole when it names a folder, else up to its last "/" (or the ":" of a drive-relative name).
std::string NlstNamePrefix(std::string_view Path, bool NamesFolder);
