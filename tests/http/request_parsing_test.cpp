/*
 * Checks the pure text functions behind request reading: splitting the request line, decoding
 * target, query and credentials, and looking up status texts. No server is needed, as they work on
 * strings alone. Tables hold the odd inputs, because the exact treatment of malformed text is what
 * these tests fix.
 */
#include "http/http_errors.h"
#include "http/request_parsing.h"
#include "http/status_texts.h"

#include <gtest/gtest.h>

using namespace dualserv::http;

TEST(RequestLine, OnlyTheFirstAndLastSpaceSeparate) {
    struct Case {
        const char* line;
        const char* command;
        const char* target;
        const char* version;
    };
    // In "GET /x" the only space is both first and last, so the target is empty and "/x" lands in
    // the version.
    const Case cases[] = {
        {"get /a.txt HTTP/1.0", "GET", "/a.txt", "HTTP/1.0"},
        {"GET /a b.txt HTTP/1.1", "GET", "/a b.txt", "HTTP/1.1"},
        {"GET /x", "GET", "", "/x"},
        {"OPTIONS * HTTP/1.1", "OPTIONS", "*", "HTTP/1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parts = ParseRequestLine(c.line);
        EXPECT_EQ(parts.Command, c.command);
        EXPECT_EQ(parts.Target, c.target);
        EXPECT_EQ(parts.Version, c.version);
    }
    for (const char* line : {"", "GET"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(ParseRequestLine(line), EHTTPErrorParsingCommand);
    }
}

TEST(Target, DecodedIntoTheDocument) {
    struct Case {
        const char* target;
        const char* document;
        const char* host;
    };
    // A plain backslash becomes a slash, but one written as %5C stays, so that replacement must
    // precede decoding. Decoding stops at the first equals sign: "/r%41=%41" gives "/rA=%41". The
    // sequences %00 and %zz vanish, while a cut-off %4 yields the character 4. An absolute target
    // gives up its user, port and fragment, and without a path means "/".
    const Case cases[] = {
        {"/a+b.txt", "/a b.txt", ""},
        {"/a%2Bb.txt", "/a+b.txt", ""},
        {"/dir%5Cfile", "/dir\\file", ""},
        {"/dir\\file", "/dir/file", ""},
        {"/p/q=%41", "/p/q=%41", ""},
        {"/p%20q/r%41=%41#frag", "/p q/rA=%41", ""},
        {"/%00x%zzy%4", "/xy\x04", ""},
        {"http://user:pw@example.org:8080/x/y.txt", "/x/y.txt", "example.org"},
        {"http://example.org/x/y#frag", "/x/y", "example.org"},
        {"http://example.org", "/", "example.org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto decoded = DecodeTarget(c.target);
        EXPECT_EQ(decoded.Document, c.document);
        EXPECT_EQ(decoded.Host, c.host);
    }
}

TEST(Target, QueryAndParameters) {
    std::string target = "/f?a=1&b=x%20y&&c?d";
    // The cut is at the first question mark and shortens target itself; a later one stays in the
    // query.
    EXPECT_EQ(SplitQuery(target), "a=1&b=x%20y&&c?d");
    EXPECT_EQ(target, "/f");
    // Empty items between or after separators are kept, but an empty text gives no items at all.
    EXPECT_EQ(DecodeParams("a=1&b=x%20y&&c"), (std::vector<std::string>{"a=1", "b=x y", "", "c"}));
    EXPECT_EQ(DecodeParams("a&"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(DecodeParams(""), (std::vector<std::string>{}));
}

TEST(Credentials, BasicOnly) {
    // "user:pa:ss" and "nocolon" in Base64.
    const auto two = DecodeAuthorization("basic dXNlcjpwYTpzcw==");
    EXPECT_EQ(two.User, "user");
    // Only the first colon separates, so a password may contain more of them.
    EXPECT_EQ(two.Password, "pa:ss");
    const auto none = DecodeAuthorization("Basic bm9jb2xvbg==");
    EXPECT_EQ(none.User, "nocolon");
    EXPECT_EQ(none.Password, "");
    EXPECT_THROW(DecodeAuthorization("Digest username=\"u\""), EHTTPUnsupportedAuthorisationScheme);
    EXPECT_EQ(DecodeBase64("YWJj"), "abc");
    // Missing padding at the end is accepted.
    EXPECT_EQ(DecodeBase64("YQ"), "a");
}

TEST(StatusTexts, TableAndUnknownCodes) {
    EXPECT_EQ(StatusTextOf(200), "OK");
    // The request body tests compare this wording in full in the status line, so both must change
    // together.
    EXPECT_EQ(StatusTextOf(413), "Request Entity To Long");
    EXPECT_EQ(StatusTextOf(414), "Request-URI Too Long. 256 Chars max");
    EXPECT_EQ(StatusTextOf(504), "Gateway timeout");
    EXPECT_EQ(StatusTextOf(299), "Unknown Response Code");
    EXPECT_EQ(StatusTextOf(402), "Unknown Response Code");
}
