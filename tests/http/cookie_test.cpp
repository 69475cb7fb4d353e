/*
 * Checks cookies in both directions: TCookieRFC2109 parsed from a text, and the texts that
 * TServerCookie and TCookieRFC2109 write for an answer. Further tests look up cookies by name in a
 * TServerCookies list and split a Cookie field into its items.
 */
#include "http/cookies.h"
#include "http/request_parsing.h"

#include <gtest/gtest.h>

using namespace dualserv::http;

TEST(RequestCookies, ParsedFromTheirTexts) {
    struct Case {
        const char* text;
        const char* name;
        const char* value;
        const char* path;
        std::int64_t maxAge;
        bool secure;
    };
    // Only the first "=" separates name from value, so "a=1=2" has the value "1=2". Attribute
    // names match in any case, quotes around a value are removed, and a max-age that is no number
    // leaves -1, as if none had been given.
    const Case cases[] = {
        {"a=1=2", "a", "1=2", "", -1, false},
        {"empty=", "empty", "", "", -1, false},
        {"n=v; Path=\"/x\"; SECURE; max-age=60", "n", "v", "/x", 60, true},
        {"n=v; max-age=soon", "n", "v", "", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TCookieRFC2109 cookie;
        cookie.SetCookieText(c.text);
        EXPECT_EQ(cookie.Name, c.name);
        EXPECT_EQ(cookie.Value, c.value);
        EXPECT_EQ(cookie.Path, c.path);
        EXPECT_EQ(cookie.MaxAge, c.maxAge);
        EXPECT_EQ(cookie.Secure, c.secure);
        EXPECT_TRUE(cookie.WritesExpires) << "no expires was given";
    }
}

TEST(RequestCookies, MaxAgeWithoutExpiresGetsAnExpiryDate) {
    TCookieRFC2109 cookie;
    cookie.SetCookieText("n=v; max-age=60");
    EXPECT_FALSE(cookie.Expires.empty());
    TCookieRFC2109 explicitExpiry;
    explicitExpiry.SetCookieText("n=v; expires=Tue, 5 Jan 2027; max-age=60");
    // An expiry given in the text is kept as written and not replaced by one derived from max-age.
    EXPECT_EQ(explicitExpiry.Expires, "Tue, 5 Jan 2027");
    EXPECT_FALSE(explicitExpiry.WritesExpires);
}

TEST(ServerCookies, ServerTexts) {
    TServerCookie cookie;
    cookie.Name = "n";
    cookie.Value = "v";
    cookie.Path = "/";
    cookie.Secure = true;
    EXPECT_EQ(cookie.ServerCookie(), "n=v; path=/; secure");

    // The lifetime is written as an expiry date, never as max-age. The date depends on the clock,
    // so only the text around it is compared.
    cookie.MaxAge = 60;
    const std::string withExpiry = cookie.ServerCookie();
    EXPECT_TRUE(withExpiry.starts_with("n=v; path=/; expires=")) << withExpiry;
    EXPECT_TRUE(withExpiry.ends_with(" GMT; secure")) << withExpiry;
    EXPECT_EQ(withExpiry.find("max-age"), std::string::npos);

    TServerCookie empty;
    empty.Name = "n";
    empty.Path = "/";
    // With an empty value the whole name and value pair is left out, not written as "n=".
    EXPECT_EQ(empty.ServerCookie(), "path=/");

    TCookieRFC2109 rfc;
    rfc.Name = "r";
    rfc.Value = "1";
    rfc.Comment = "c";
    rfc.Version = "1";
    EXPECT_EQ(rfc.ServerCookie(), "r=1; comment=c; version=1");
}

TEST(ServerCookies, IndexByNameRegardlessOfCase) {
    TServerCookies cookies;
    cookies.Add().Name = "HTTPSESSIONID";
    cookies.Add().Name = "other";
    cookies.Add().Name = "httpsessionid";
    // The first argument is the index to start from: starting at 1 skips the match at 0 and finds
    // the one at 2. A start equal to the count finds nothing and gives -1.
    EXPECT_EQ(cookies.GetCookieIndex(0, "HttpSessionId"), 0);
    EXPECT_EQ(cookies.GetCookieIndex(1, "HTTPSESSIONID"), 2);
    EXPECT_EQ(cookies.GetCookieIndex(3, "HTTPSESSIONID"), -1);
}

TEST(CookieField, SplitAtSemicolons) {
    EXPECT_EQ(SplitCookieField("a=1; b=2;c=3"), (std::vector<std::string>{"a=1", "b=2", "c=3"}));
    EXPECT_EQ(SplitCookieField("a=1; "), (std::vector<std::string>{"a=1"}));
    EXPECT_EQ(SplitCookieField(""), (std::vector<std::string>{}));
}
