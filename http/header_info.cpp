/*
 * Turns raw header lines into typed fields and clears the records. ProcessHeaders copies the
 * request's own fields, then has ProcessEntityHeaders read the shared ones, so HeaderLines must be
 * filled before the call. Numbers and dates that can't be read become 0, -1 or an empty optional
 * instead of an error.
 */
#include "http/header_info.h"

#include "http/text_utils.h"

namespace dualserv::http {

namespace {

std::uint64_t RangeNumber(std::string_view text) {
    const auto value = ToWholeNumber(text);
    return value && *value >= 0 ? static_cast<std::uint64_t>(*value) : 0;
}

} // namespace

TEntityHeaderInfo::TEntityHeaderInfo() {
    HeaderLines.FoldLength = 1024;
    TEntityHeaderInfo::Clear();
}

void TEntityHeaderInfo::SetContentLength(std::int64_t length) {
    contentLength_ = length;
    hasContentLength_ = length >= 0;
}

void TEntityHeaderInfo::Clear() {
    Connection.clear();
    ContentVersion.clear();
    ContentEncoding.clear();
    ContentLanguage.clear();
    ContentType = "text/html";
    SetContentLength(-1);
    ContentRangeStart = 0;
    ContentRangeEnd = 0;
    Date.reset();
    Expires.reset();
    LastModified.reset();
    HeaderLines.Clear();
}

void TEntityHeaderInfo::ProcessEntityHeaders() {
    const std::string range = HeaderLines.Values("Range");
    if (!range.empty()) {
        std::string_view rest = range;
        Fetch(rest, '=');
        // "bytes=100-199" gives 100 and 199, while "bytes=500-" gives 500 and 0, so an end of 0
        // may mean that none was stated.
        ContentRangeStart = RangeNumber(Fetch(rest, '-'));
        ContentRangeEnd = RangeNumber(Fetch(rest, ' '));
    }
    Connection = HeaderLines.Values("Connection");
    ContentVersion = HeaderLines.Values("Content-Version");
    ContentEncoding = HeaderLines.Values("Content-Encoding");
    ContentLanguage = HeaderLines.Values("Content-Language");
    // Assigned even when the field is absent, which replaces the default "text/html" with an empty
    // text.
    ContentType = HeaderLines.Values("Content-Type");
    // Trim views the temporary string, which lives only until this statement ends; keep the
    // number, not the view.
    const auto length = ToWholeNumber(Trim(HeaderLines.Values("Content-Length")));
    SetContentLength(length && *length >= 0 ? *length : -1);
    Date = HTTPTextToDateTime(HeaderLines.Values("Date"));
    LastModified = HTTPTextToDateTime(HeaderLines.Values("Last-Modified"));
    const std::string expires = HeaderLines.Values("Expires");
    const auto seconds = ToWholeNumber(expires);
    // A plain number counts as seconds from now, so "60" is a minute ahead; other text must be a
    // date.
    if (seconds && *seconds >= 0) {
        Expires = std::chrono::system_clock::now() + std::chrono::seconds(*seconds);
    } else {
        Expires = HTTPTextToDateTime(expires);
    }
    Pragma = HeaderLines.Values("Pragma");
}

void TRequestHeaderInfo::ProcessHeaders() {
    Accept = HeaderLines.Values("Accept");
    AcceptCharSet = HeaderLines.Values("Accept-Charset");
    AcceptEncoding = HeaderLines.Values("Accept-Encoding");
    AcceptLanguage = HeaderLines.Values("Accept-Language");
    Host = HeaderLines.Values("Host");
    From = HeaderLines.Values("From");
    Referer = HeaderLines.Values("Referer");
    UserAgent = HeaderLines.Values("User-Agent");
    ProcessEntityHeaders();
}

void TResponseHeaderInfo::Clear() {
    TEntityHeaderInfo::Clear();
    Location.clear();
    Server.clear();
    ProxyAuthenticate.Clear();
    WWWAuthenticate.Clear();
}

} // namespace dualserv::http
