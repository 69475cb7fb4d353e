/*
 * Turns a raw control line into a keyword and its parameters, with helpers that strip Telnet bytes
 * and detect control characters. The functions keep no state and return new strings, so the input
 * view is left unchanged.
 */
#include "ftp/control/command_line.h"

#include "ftp/control/ftp_text.h"

#include <algorithm>

namespace {

constexpr unsigned char TelnetIac = 255;

bool IsBlank(char Byte) {
    return Byte == ' ' || Byte == '\t';
}

bool IsKeywordChar(char Byte) {
    return (Byte >= '0' && Byte <= '9') || (Byte >= 'A' && Byte <= 'Z') ||
           (Byte >= 'a' && Byte <= 'z');
}

std::size_t SkipBlanks(std::string_view Line, std::size_t Pos) {
    while (Pos < Line.size() && IsBlank(Line[Pos]))
        ++Pos;
    return Pos;
}

} // namespace

TFtpString RemoveTelnetControls(std::string_view Line) {
    TFtpString Result;
    Result.reserve(Line.size());
    for (std::size_t I = 0; I < Line.size(); ++I) {
        // The cast matters where char is signed: byte 255 would otherwise compare as -1.
        if (static_cast<unsigned char>(Line[I]) != TelnetIac) {
            Result += Line[I];
            continue;
        }
        ++I; // the command byte after IAC goes with it
        // 255 244 "ABOR" leaves "ABOR", and 255 255 leaves one 255. A lone 255 at the end is
        // dropped, as the bounds check stops the read past it.
        if (I < Line.size() && static_cast<unsigned char>(Line[I]) == TelnetIac)
            Result += Line[I];
    }
    return Result;
}

bool HasControlCharacters(std::string_view Line) {
    return std::any_of(Line.begin(), Line.end(), [](char Byte) {
        const auto Code = static_cast<unsigned char>(Byte);
        return Code < 0x20 || Code == 0x7F;
    });
}

// "  retr  a b.txt" gives "RETR" and "a b.txt". The keyword also ends at punctuation, so "LIST-la"
// gives "LIST" and "-la".
TCommandLineParts SplitCommandLine(std::string_view Line) {
    std::size_t Start = SkipBlanks(Line, 0);
    std::size_t End = Start;
    while (End < Line.size() && IsKeywordChar(Line[End]))
        ++End;
    return {UpperCase(Line.substr(Start, End - Start)),
            TFtpString(Line.substr(SkipBlanks(Line, End)))};
}
