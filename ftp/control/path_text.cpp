/*
 * Converts separators and cuts drive or share prefixes by looking at characters only; results are
 * new strings, so the views passed in need to live only for the call.
 */
#include "ftp/control/path_text.h"

#include <algorithm>

namespace {

TFtpString Replaced(std::string_view Text, char From, char To) {
    TFtpString Result(Text);
    std::replace(Result.begin(), Result.end(), From, To);
    return Result;
}

// Changes a to z only, whatever the locale; other bytes pass through unchanged.
char AsciiUpper(char Letter) {
    return Letter >= 'a' && Letter <= 'z' ? static_cast<char>(Letter - 'a' + 'A') : Letter;
}

} // namespace

TFtpString SlashesToBackslashes(std::string_view Text) {
    return Replaced(Text, '/', '\\');
}

TFtpString BackslashesToSlashes(std::string_view Text) {
    return Replaced(Text, '\\', '/');
}

TFtpString StripSlashBeforeDrive(std::string_view Text) {
    if (Text.size() > 2 && Text[2] == ':' && Text[0] == '\\')
        Text.remove_prefix(1);
    return TFtpString(Text);
}

bool IsUncPath(std::string_view Text) {
    return Text.size() >= 2 && Text[0] == '\\' && Text[1] == '\\';
}

TFtpString DrivePart(std::string_view Text) {
    if (Text.size() >= 2 && Text[1] == ':')
        return TFtpString(Text.substr(0, 2));
    if (!IsUncPath(Text))
        return {};
    // Skip the server name; the drive part ends before the backslash after the share name.
    std::size_t AfterServer = Text.find('\\', 2);
    // A bare "\\srv" has no share, so the whole text is the drive part.
    if (AfterServer == std::string_view::npos)
        return TFtpString(Text);
    // Without a further backslash this is npos and substr keeps everything: "\\srv\share" stays
    // whole.
    std::size_t AfterShare = Text.find('\\', AfterServer + 1);
    return TFtpString(Text.substr(0, AfterShare));
}

TFtpString WithTrailingBackslash(std::string_view Text) {
    TFtpString Result(Text);
    // The empty test guards back(); empty text becomes a single backslash.
    if (Result.empty() || Result.back() != '\\')
        Result += '\\';
    return Result;
}

bool SameDriveLetter(char First, char Second) {
    return AsciiUpper(First) == AsciiUpper(Second);
}
