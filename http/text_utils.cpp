/*
 * Supplies the trimming, case, splitting, number and percent-encoding steps that the parsers build
 * on. Trimming, Fetch and ListItems copy no characters: their views point into the caller's text,
 * which must outlive them. Changing and comparing case touches only the ASCII letters, whatever
 * the locale.
 */
#include "http/text_utils.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace dualserv::http {

namespace {

bool IsBlank(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as blanks.
    return static_cast<unsigned char>(c) <= ' ';
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string_view TrimLeft(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view Trim(std::string_view text) {
    return TrimRight(TrimLeft(text));
}

std::string UpperCase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), Upper);
    return result;
}

std::string LowerCase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), Lower);
    return result;
}

bool SameText(std::string_view left, std::string_view right) {
    // The size test must come first, because std::equal would otherwise read past a shorter right
    // side.
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [](char a, char b) { return Upper(a) == Upper(b); });
}

std::string_view Fetch(std::string_view& text, char separator) {
    const auto position = text.find(separator);
    std::string_view taken = text.substr(0, position);
    // "a:b" returns "a" and leaves "b". The missing separator needs its own case: npos + 1 wraps
    // to 0, which would leave the text whole and keep the loop in ListItems from ending.
    text = position == std::string_view::npos ? std::string_view() : text.substr(position + 1);
    return taken;
}

std::vector<std::string_view> ListItems(std::string_view field) {
    std::vector<std::string_view> items;
    while (!field.empty()) {
        // Each Fetch shortens field, so the loop ends; " a, ,b" gives "a" and "b".
        const std::string_view item = Trim(Fetch(field, ','));
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

std::optional<std::int64_t> ToWholeNumber(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "12x" is caught by the end test.
    // It skips no blanks and accepts a minus sign but no plus.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string PercentEncodePath(std::string_view path) {
    constexpr std::string_view kept = "-._~!$&'()*+,;=:@/";
    constexpr const char* digits = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        // The unsigned value is needed by isalnum, which must not get a negative char, and by the
        // shift below.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || kept.find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            encoded += '%';
            // The high half comes first: a space, 0x20, becomes "%20".
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0xf];
        }
    }
    return encoded;
}

int HexDigitValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        // Adding 10 places the letters after the digits, so "b" gives 11.
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

} // namespace dualserv::http
