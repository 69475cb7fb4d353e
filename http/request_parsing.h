#pragma once

#include <string>
#include <string_view>
#include <vector>

// The parts of request parsing that need no connection: plain functions over texts.
namespace dualserv::http {

struct TRequestLineParts {
    std::string Command; // upper-cased
    std::string Target;  // as received
    std::string Version;
};

// Only the first and the last space separate; raises EHTTPErrorParsingCommand without a space.
TRequestLineParts ParseRequestLine(std::string_view line);

// "+" becomes a space, "%hh" the byte hh (nothing for 0 or a non-hexadecimal pair).
std::string DecodeURL(std::string_view text);

// Cuts the target at its first "?" and returns the text after it.
std::string SplitQuery(std::string& target);

struct TDecodedTarget {
    std::string Document;
    std::string Host; // when the target names one
};

// The target (without its query) as a document path; the text from the first "=" stays undecoded.
TDecodedTarget DecodeTarget(std::string_view target);

// One decoded item per "&"-separated part, empty parts included.
std::vector<std::string> DecodeParams(std::string_view text);

// The cookie texts of one "Cookie" field value.
std::vector<std::string> SplitCookieField(std::string_view value);

struct TBasicCredentials {
    std::string User;
    std::string Password;
};

// From an "Authorization" value; raises EHTTPUnsupportedAuthorisationScheme unless Basic.
TBasicCredentials DecodeAuthorization(std::string_view value);

std::string DecodeBase64(std::string_view text);

} // namespace dualserv::http
