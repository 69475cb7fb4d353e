#include "ftp/data/transfer_arguments.h"

#include "ftp/data/data_replies.h"

#include <limits>

namespace {

bool IsBlank(char Byte) {
    return Byte == ' ' || Byte == '\t';
}

bool IsDigit(char Byte) {
    return Byte >= '0' && Byte <= '9';
}

// Reads the digits at Pos into a number no larger than Limit.
template <class Number>
Number ReadDigits(std::string_view Text, std::size_t& Pos, Number Limit, std::string_view Context) {
    Number Value = 0;
    for (; Pos < Text.size() && IsDigit(Text[Pos]); ++Pos) {
        Number Digit = Text[Pos] - '0';
        if (Value > (Limit - Digit) / 10)
            throw EFtpArgumentError("'" + TFtpString(Context) + "' is not a valid integer value");
        Value = Value * 10 + Digit;
    }
    return Value;
}

void SkipBlanks(std::string_view Text, std::size_t& Pos) {
    while (Pos < Text.size() && IsBlank(Text[Pos]))
        ++Pos;
}

} // namespace

std::array<std::int32_t, 6> ParsePortArgument(std::string_view Text) {
    std::array<std::int32_t, 6> Numbers{};
    std::size_t Pos = 0;
    for (auto& Number : Numbers) {
        SkipBlanks(Text, Pos);
        Number = ReadDigits(Text, Pos, std::numeric_limits<std::int32_t>::max(), Text);
        SkipBlanks(Text, Pos);
        if (Pos == Text.size())
            continue;
        if (Text[Pos] != ',')
            throw EFtpArgumentError(MsgGetIntegerUnexpected);
        ++Pos;
    }
    return Numbers;
}

std::int64_t ParseRestOffset(std::string_view Text) {
    std::size_t Pos = 0;
    while (Pos < Text.size() && Text[Pos] == ' ')
        ++Pos;
    return ReadDigits(Text, Pos, std::numeric_limits<std::int64_t>::max(), Text);
}
