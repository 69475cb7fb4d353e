/*
 * Turns the text of command arguments into numbers and addresses, and refuses bad input with
 * EFtpArgumentError. Numbers go through ReadDigits, which checks the limit before the value grows
 * and leaves the position after the last digit. Its callers decide what may follow: PORT, EPRT and
 * EPSV accept nothing more, REST ignores the rest.
 */
#include "ftp/data/transfer_arguments.h"

#include "ftp/control/ftp_text.h"

#include <limits>

namespace {

constexpr char MsgBadPort[] = "Invalid PORT argument";
constexpr char MsgBadEprt[] = "Invalid EPRT argument";
constexpr char MsgBadEpsv[] = "Invalid EPSV argument";

bool IsDigit(char Byte) {
    return Byte >= '0' && Byte <= '9';
}

// Reads the digits at Pos into a number no larger than Limit.
template <class Number>
Number ReadDigits(std::string_view Text, std::size_t& Pos, Number Limit, std::string_view Context) {
    Number Value = 0;
    for (; Pos < Text.size() && IsDigit(Text[Pos]); ++Pos) {
        Number Digit = Text[Pos] - '0';
        // Tested before the multiplication, so that even the 64-bit maximum cannot overflow. With
        // Limit 255 and Value 25, digit 5 gives (255 - 5) / 10 = 25 and passes; digit 6 gives 24
        // and throws.
        if (Value > (Limit - Digit) / 10)
            throw EFtpArgumentError("'" + TFtpString(Context) + "' is not a valid integer value");
        Value = Value * 10 + Digit;
    }
    // Without a digit this is 0 and Pos has not moved; a caller that requires a number must check
    // for that itself.
    return Value;
}

} // namespace

std::array<std::uint8_t, 6> ParsePortArgument(std::string_view Text) {
    std::array<std::uint8_t, 6> Numbers{};
    std::size_t Pos = 0;
    for (std::size_t Index = 0; Index < Numbers.size(); ++Index) {
        // The end test comes first, so Text[Pos] is never read past the end; the increment steps
        // over the comma.
        if (Index > 0 && (Pos == Text.size() || Text[Pos++] != ','))
            throw EFtpArgumentError(MsgBadPort);
        const std::size_t Start = Pos;
        Numbers[Index] = static_cast<std::uint8_t>(ReadDigits(Text, Pos, 255, Text));
        // An empty number, as in "1,,3", would otherwise pass as 0.
        if (Pos == Start)
            throw EFtpArgumentError(MsgBadPort);
    }
    // SECURITY: exactly six numbers; a lenient reading would take a malformed argument as
    // another target.
    if (Pos != Text.size())
        throw EFtpArgumentError(MsgBadPort);
    return Numbers;
}

std::int64_t ParseRestOffset(std::string_view Text) {
    std::size_t Pos = 0;
    while (Pos < Text.size() && Text[Pos] == ' ')
        ++Pos;
    return ReadDigits(Text, Pos, std::numeric_limits<std::int64_t>::max(), Text);
}

namespace {

// A whole decimal number of at most Limit, nothing else.
int WholeNumber(std::string_view Text, int Limit, const char* Failure) {
    // Five characters are enough for 65535. Leading zeros count, so "000001" is refused; empty
    // text is caught here because ReadDigits would make it 0.
    if (Text.empty() || Text.size() > 5)
        throw EFtpArgumentError(Failure);
    std::size_t Pos = 0;
    const int Value = ReadDigits(Text, Pos, Limit, Text);
    if (Pos != Text.size())
        throw EFtpArgumentError(Failure);
    return Value;
}

} // namespace

TEprtArgument ParseEprtArgument(std::string_view Text) {
    if (Text.size() < 2 || Text.front() < '!' || Text.front() > '~')
        throw EFtpArgumentError(MsgBadEprt);
    const char Delimiter = Text.front();
    std::array<std::string_view, 3> Fields;
    std::string_view Rest = Text.substr(1);
    // Each field ends at the next delimiter: "|1|h|6275|" gives "1", "h" and "6275" and leaves
    // Rest empty. A missing last delimiter raises the error.
    for (auto& Field : Fields) {
        const auto End = Rest.find(Delimiter);
        if (End == std::string_view::npos)
            throw EFtpArgumentError(MsgBadEprt);
        Field = Rest.substr(0, End);
        Rest.remove_prefix(End + 1);
    }
    if (!Rest.empty())
        throw EFtpArgumentError(MsgBadEprt);
    TEprtArgument Argument;
    Argument.Network = WholeNumber(Fields[0], 255, MsgBadEprt);
    // Returns before the address and port are looked at, so the caller can answer an unknown
    // network whatever follows it.
    if (Argument.Network != NetworkIPv4 && Argument.Network != NetworkIPv6)
        return Argument;
    // With an error code make_address does not throw its own exception type, and a bad address
    // ends in EFtpArgumentError like other failures.
    std::error_code Error;
    Argument.Address = asio::ip::make_address(std::string(Fields[1]), Error);
    if (Error || Argument.Address.is_v4() != (Argument.Network == NetworkIPv4))
        throw EFtpArgumentError(MsgBadEprt);
    Argument.Port = static_cast<std::uint16_t>(WholeNumber(Fields[2], 65535, MsgBadEprt));
    return Argument;
}

std::optional<int> ParseEpsvArgument(std::string_view Text) {
    if (Text.empty())
        return std::nullopt;
    if (UpperCase(Text) == "ALL")
        return 0;
    return WholeNumber(Text, 255, MsgBadEpsv);
}
