/*
 * Cuts the raw texts of a request into the pieces a handler reads: command, target, version,
 * document, parameters, cookies and credentials. The functions share no state and work on their
 * arguments alone. A target has to pass through SplitQuery before DecodeTarget, which does not
 * look for "?" itself. Splitting comes before percent decoding, so an encoded separator stays part
 * of its text.
 */
#include "http/request_parsing.h"

#include "http/http_errors.h"
#include "http/text_utils.h"

#include <algorithm>
#include <openssl/evp.h>

namespace dualserv::http {

namespace {

// A "%" takes up to two following characters as one hexadecimal number.
int PercentValue(std::string_view digits) {
    // "41" gives 4 * 16 + 1 = 65, and a lone "4" gives 4. One bad digit makes the whole result 0,
    // as does an empty text, and DecodeURL writes no byte for 0.
    int value = 0;
    for (char digit : digits) {
        const int nibble = HexDigitValue(digit);
        if (nibble < 0) {
            return 0;
        }
        value = value * 16 + nibble;
    }
    return value;
}

} // namespace

TRequestLineParts ParseRequestLine(std::string_view line) {
    // The version is cut at the last space first, so that spaces inside the target survive: "GET
    // /a b HTTP/1.1" gives the target "/a b". With a single space the target stays empty.
    const auto lastSpace = line.rfind(' ');
    if (lastSpace == std::string_view::npos) {
        throw EHTTPErrorParsingCommand();
    }
    TRequestLineParts parts;
    parts.Version = line.substr(lastSpace + 1);
    std::string_view rest = line.substr(0, lastSpace);
    parts.Command = UpperCase(Fetch(rest, ' '));
    parts.Target = rest;
    return parts;
}

std::string DecodeURL(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded.push_back(' ');
        } else if (text[i] == '%') {
            // After a final "%" this view is empty, since substr accepts a start equal to the
            // size.
            const auto digits = text.substr(i + 1, 2);
            const int value = PercentValue(digits);
            if (value != 0) {
                decoded.push_back(static_cast<char>(value));
            }
            // Skips just the characters that were taken, valid or not, so "%zz" vanishes whole and
            // a cut-off "%4" does not run past the end.
            i += digits.size();
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

std::string SplitQuery(std::string& target) {
    const auto question = target.find('?');
    if (question == std::string::npos) {
        return {};
    }
    // The query is copied before the erase destroys it. "/a?x=1?y" leaves "/a" and returns
    // "x=1?y".
    std::string query = target.substr(question + 1);
    target.erase(question);
    return query;
}

TDecodedTarget DecodeTarget(std::string_view rawTarget) {
    TDecodedTarget result;
    std::string target(rawTarget);
    // Runs before the scheme search, so that a scheme written with backslashes is found too.
    std::replace(target.begin(), target.end(), '\\', '/');
    const auto schemeEnd = target.find("://");
    const bool hasScheme = schemeEnd != std::string::npos;
    if (hasScheme) {
        std::string_view rest = std::string_view(target).substr(schemeEnd + 3);
        std::string_view authority = Fetch(rest, '/');
        if (const auto at = authority.find('@'); at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        result.Host = Fetch(authority, ':');
        // Fetch has swallowed the slash, so it is put back. A target without a path becomes "/".
        target = "/" + std::string(rest);
    }
    // "/a%20b/c%20d=x%20y" splits into the path "/a%20b/", the name "c%20d" and the parameter
    // "=x%20y", and ends as "/a b/c d=x%20y".
    const auto parameterStart = target.find('=');
    std::string parameter =
        parameterStart == std::string::npos ? std::string() : target.substr(parameterStart);
    const std::string beforeParameter = target.substr(0, parameterStart);
    const auto lastSlash = beforeParameter.rfind('/');
    const std::string path =
        lastSlash == std::string::npos ? std::string() : beforeParameter.substr(0, lastSlash + 1);
    std::string name = beforeParameter.substr(path.size());
    if (const auto hash = parameter.find('#'); hash != std::string::npos) {
        parameter.erase(hash);
    }
    if (const auto hash = name.find('#'); hasScheme && hash != std::string::npos) {
        name.erase(hash);
    }
    result.Document = DecodeURL(path) + DecodeURL(name) + parameter;
    return result;
}

std::vector<std::string> DecodeParams(std::string_view text) {
    std::vector<std::string> items;
    if (text.empty()) {
        return items;
    }
    for (;;) {
        const auto ampersand = text.find('&');
        // Decoding each part after the split keeps an encoded "&" inside its item: "a%26b&c" gives
        // "a&b" and "c".
        items.push_back(DecodeURL(text.substr(0, ampersand)));
        if (ampersand == std::string_view::npos) {
            return items;
        }
        text.remove_prefix(ampersand + 1);
    }
}

std::vector<std::string> SplitCookieField(std::string_view value) {
    std::vector<std::string> cookies;
    for (;;) {
        const auto semicolon = value.find(';');
        if (semicolon == std::string_view::npos) {
            // A trailing ";" adds no cookie, but an empty part before a ";" is kept as an empty
            // text.
            if (!value.empty()) {
                cookies.emplace_back(value);
            }
            return cookies;
        }
        cookies.emplace_back(value.substr(0, semicolon));
        value = Trim(value.substr(semicolon + 1));
    }
}

TBasicCredentials DecodeAuthorization(std::string_view value) {
    std::string_view rest = value;
    const auto scheme = Fetch(rest, ' ');
    if (!SameText(scheme, "Basic")) {
        throw EHTTPUnsupportedAuthorisationScheme();
    }
    const std::string decoded = DecodeBase64(rest);
    // A view into decoded, which must outlive it. Only the first ":" separates, so "user:a:b"
    // gives the password "a:b"; without a colon the whole text is the user.
    std::string_view credentials = decoded;
    TBasicCredentials result;
    result.User = Fetch(credentials, ':');
    result.Password = credentials;
    return result;
}

std::string DecodeBase64(std::string_view unpadded) {
    // Some clients leave out the final "=" padding, which the decoder needs.
    std::string text(Trim(unpadded));
    // Six characters need (4 - 2) % 4 = 2 signs. The outer remainder turns 4 into 0 when the
    // length already fits.
    text.append((4 - text.size() % 4) % 4, '=');
    // Four characters decode to at most three bytes; the three spare bytes keep the buffer
    // non-empty for an empty text.
    std::string decoded(text.size() / 4 * 3 + 3, '\0');
    EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
    EVP_DecodeInit(context);
    int length = 0;
    int finalLength = 0;
    auto* out = reinterpret_cast<unsigned char*>(decoded.data());
    const int status =
        EVP_DecodeUpdate(context, out, &length, reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size()));
    if (status >= 0) {
        EVP_DecodeFinal(context, out + length, &finalLength);
    }
    EVP_ENCODE_CTX_free(context);
    // Cuts the buffer to the bytes really decoded. Input the decoder rejects in the update step
    // gives an empty text.
    decoded.resize(status < 0 ? 0 : static_cast<std::size_t>(length + finalLength));
    return decoded;
}

} // namespace dualserv::http
