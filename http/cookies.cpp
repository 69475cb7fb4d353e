/*
 * Parses a cookie text into fields and writes the fields back as the text of a Set-Cookie line.
 * SetCookieText splits the text through CookieParts, takes the first part as name and value, and
 * matches the rest against known attribute names; ServerCookie joins the fields again through
 * AppendItem. Both can derive the Expires date from MaxAge.
 */
#include "http/cookies.h"

#include "http/http_date.h"
#include "http/text_utils.h"

#include <chrono>

namespace dualserv::http {

namespace {

// The parts are views into `text`, so they last only as long as the caller's buffer. Without any
// ';' each line is a part; otherwise "a=1; path=/;" gives "a=1" and "path=/", the blank tail after
// the last ';' being dropped.
std::vector<std::string_view> CookieParts(std::string_view text) {
    std::vector<std::string_view> parts;
    if (text.find(';') == std::string_view::npos) {
        while (!text.empty()) {
            auto line = Fetch(text, '\n');
            if (line.ends_with('\r')) {
                line.remove_suffix(1);
            }
            parts.push_back(line);
        }
        return parts;
    }
    for (;;) {
        const auto position = text.find(';');
        if (position == std::string_view::npos) {
            if (!Trim(text).empty()) {
                parts.push_back(Trim(text));
            }
            return parts;
        }
        parts.push_back(Trim(text.substr(0, position)));
        text.remove_prefix(position + 1);
    }
}

void AppendItem(std::string& text, std::string_view item) {
    if (!text.empty()) {
        text += "; ";
    }
    text += item;
}

void AppendAttribute(std::string& text, std::string_view name, std::string_view value) {
    if (!value.empty()) {
        AppendItem(text, std::string(name) + "=" + std::string(value));
    }
}

} // namespace

void TCookieRFC2109::SetCookieText(std::string_view text) {
    // An unchanged text is not parsed again, so fields set by hand since then survive.
    if (text == CookieText) {
        return;
    }
    CookieText = text;
    auto parts = CookieParts(text);
    if (parts.empty()) {
        return;
    }
    std::string_view first = parts.front();
    Name = Fetch(first, '=');
    Value = first;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        // Attribute names match in any case; `part` keeps what follows the first '='.
        const std::string attribute = UpperCase(Fetch(part, '='));
        if (attribute == "PATH") {
            std::string_view path = part;
            if (path.starts_with('"')) {
                path.remove_prefix(1);
            }
            if (path.ends_with('"')) {
                path.remove_suffix(1);
            }
            Path = path;
        } else if (attribute == "EXPIRES") {
            Expires = part;
        } else if (attribute == "DOMAIN") {
            Domain = part;
        } else if (attribute == "SECURE") {
            Secure = true;
        } else if (attribute == "MAX-AGE") {
            // An unreadable number becomes -1, the mark for no max-age.
            MaxAge = ToWholeNumber(part).value_or(-1);
        } else if (attribute == "VERSION") {
            Version = part;
        } else if (attribute == "COMMENT") {
            Comment = part;
        }
    }
    if (Expires.empty()) {
        WritesExpires = true;
        if (MaxAge >= 0) {
            Expires =
                DateTimeToHTTPText(std::chrono::system_clock::now() + std::chrono::seconds(MaxAge));
        }
    }
}

std::string TCookieRFC2109::ServerCookie() {
    if (MaxAge >= 0) {
        // Recomputed on each call, so the date counts from when the cookie is written, not from
        // when it was parsed; it replaces any Expires held before.
        Expires =
            DateTimeToCookieText(std::chrono::system_clock::now() + std::chrono::seconds(MaxAge));
    }
    std::string text;
    if (!Value.empty()) {
        AppendItem(text, Name + "=" + Value);
    }
    AppendAttribute(text, "path", Path);
    if (WritesExpires) {
        AppendAttribute(text, "expires", Expires);
    }
    AppendAttribute(text, "domain", Domain);
    if (Secure) {
        AppendItem(text, "secure");
    }
    if (MaxAge >= 0 && Expires.empty()) {
        AppendAttribute(text, "max-age", std::to_string(MaxAge));
    }
    AppendAttribute(text, "comment", Comment);
    AppendAttribute(text, "version", Version);
    return text;
}

// To find further cookies of the same name, pass the last index plus one; a `from` past the end
// gives -1.
int TCookies::GetCookieIndex(std::size_t from, std::string_view name) const {
    for (std::size_t i = from; i < items_.size(); ++i) {
        if (SameText(items_[i]->Name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace dualserv::http
