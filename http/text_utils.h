#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers shared by the parsers of the engine.
namespace dualserv::http {

// Blanks are the space and every control character, as the wire formats treat them.
std::string_view Trim(std::string_view text);
std::string_view TrimLeft(std::string_view text);
std::string_view TrimRight(std::string_view text);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
bool SameText(std::string_view left, std::string_view right);
// Cuts the text up to the first separator off the front of `text` and returns it; the whole text
// when there is no separator.
std::string_view Fetch(std::string_view& text, char separator);
// A decoded path as a target: every byte but letters, digits and "-._~!$&'()*+,;=:@/" as %HH.
std::string PercentEncodePath(std::string_view path);
// The items of a comma-separated field value, trimmed; empty items drop out.
std::vector<std::string_view> ListItems(std::string_view field);
// The value of a hexadecimal digit (either case), or -1 for any other byte.
int HexDigitValue(char digit);
// A whole decimal number, optionally signed; none for anything else or on overflow.
std::optional<std::int64_t> ToWholeNumber(std::string_view text);

} // namespace dualserv::http
