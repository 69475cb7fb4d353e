/*
 * Splits a listing argument into its options and path, and derives from that path the prefix NLST
 * puts before names.
 */
#include "ftp/files/listing_argument.h"

#include <algorithm>

namespace {

// A lone "-" is too short to be an option and is taken as a path. The empty word fails here too,
// which ends the caller's loop when the text runs out.
bool IsOptionWord(std::string_view Word) {
    return Word.size() > 1 && Word.front() == '-' &&
           std::all_of(Word.begin() + 1, Word.end(), [](unsigned char C) {
               return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9');
           });
}

std::string_view SkipBlanks(std::string_view Text) {
    const std::size_t Start = Text.find_first_not_of(' ');
    return Start == std::string_view::npos ? std::string_view() : Text.substr(Start);
}

} // namespace

TListingArgument ParseListingArgument(std::string_view Params) {
    TListingArgument Argument;
    std::string_view Rest = SkipBlanks(Params);
    for (;;) {
        const std::string_view Word = Rest.substr(0, Rest.find(' '));
        if (!IsOptionWord(Word))
            break;
        if (Word.find_first_of("aA") != std::string_view::npos)
            Argument.ShowHidden = true;
        Rest = SkipBlanks(Rest.substr(Word.size()));
    }
    Argument.Path = std::string(Rest);
    return Argument;
}

std::string NlstNamePrefix(std::string_view Path, bool NamesFolder) {
    std::string Prefix(Path);
    // Separators are unified first, so one search serves both kinds: "d\sub\*.txt" gives "d/sub/",
    // and "c:*.txt" gives "c:".
    std::replace(Prefix.begin(), Prefix.end(), '\\', '/');
    if (!NamesFolder) {
        const std::size_t Last = Prefix.find_last_of("/:");
        Prefix.erase(Last == std::string::npos ? 0 : Last + 1);
    } else if (!Prefix.empty() && Prefix.back() != '/' && Prefix.back() != ':') {
        Prefix += '/';
    }
    return Prefix;
}
