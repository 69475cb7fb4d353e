#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dualserv::http {

// A cookie with the attributes of the original cookie format.
class TNetscapeCookie {
public:
    virtual ~TNetscapeCookie() = default;

    std::string Name;
    std::string Value;
    std::string Path;
    std::string Domain;
    std::string Expires; // as text
    bool Secure = false;
};

// A cookie with max-age, version and comment; request cookies are held as these.
class TCookieRFC2109 : public TNetscapeCookie {
public:
    std::int64_t MaxAge = -1; // seconds; -1 for none
    std::string Version;
    std::string Comment;
    bool WritesExpires = false;
    std::string CookieText; // the text last parsed

    // Fills the fields from a cookie text such as "a=1; path=/; max-age=60".
    void SetCookieText(std::string_view text);
    // The text of a "Set-Cookie" line after "Set-Cookie: ".
    std::string ServerCookie();
};

// A cookie that a response sets; it writes "expires" rather than "max-age".
class TServerCookie : public TCookieRFC2109 {
public:
    TServerCookie() { WritesExpires = true; }
};

// An ordered collection of cookies.
class TCookies {
public:
    template <typename TCookie = TCookieRFC2109> TCookie& Add() {
        auto cookie = std::make_unique<TCookie>();
        TCookie& added = *cookie;
        items_.push_back(std::move(cookie));
        return added;
    }
    std::size_t Count() const { return items_.size(); }
    TCookieRFC2109& operator[](std::size_t index) const { return *items_.at(index); }
    // The first cookie named `name` (regardless of case) at or after `from`, or -1.
    int GetCookieIndex(std::size_t from, std::string_view name) const;

private:
    std::vector<std::unique_ptr<TCookieRFC2109>> items_;
};

// The cookies of a request (as sent) or of a response (to be set).
class TServerCookies : public TCookies {
public:
    TServerCookie& AddServerCookie() { return Add<TServerCookie>(); }
};

} // namespace dualserv::http
