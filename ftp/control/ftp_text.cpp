/*
 * Stateless helpers that trim, upper-case and fill in text, each building a new string and leaving
 * its input untouched.
 */
#include "ftp/control/ftp_text.h"

#include <algorithm>

namespace {

bool IsBlankOrControl(char Byte) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and be trimmed.
    return static_cast<unsigned char>(Byte) <= ' ';
}

} // namespace

TFtpString TrimBlanks(std::string_view Text) {
    auto First = std::find_if_not(Text.begin(), Text.end(), IsBlankOrControl);
    auto Last = std::find_if_not(Text.rbegin(), Text.rend(), IsBlankOrControl).base();
    // For all-blank text First is the end and Last the beginning, so the result is empty.
    return First < Last ? TFtpString(First, Last) : TFtpString();
}

TFtpString UpperCase(std::string_view Text) {
    TFtpString Result(Text);
    for (char& Byte : Result)
        if (Byte >= 'a' && Byte <= 'z')
            Byte = static_cast<char>(Byte - 'a' + 'A');
    return Result;
}

TFtpString FormatReply(std::string_view Format, std::initializer_list<std::string_view> Args) {
    TFtpString Result;
    auto Next = Args.begin();
    for (std::size_t I = 0; I < Format.size(); ++I) {
        bool Placeholder = Format[I] == '%' && I + 1 < Format.size() &&
                           (Format[I + 1] == 's' || Format[I + 1] == 'd');
        // Once Args run out, placeholders stay as written; inserted text is not rescanned, so "%s"
        // inside an argument survives.
        if (Placeholder && Next != Args.end()) {
            Result += *Next++;
            ++I;
        } else {
            Result += Format[I];
        }
    }
    return Result;
}
