#pragma once

#include "http/header_list.h"
#include "http/http_date.h"

#include <cstdint>
#include <optional>
#include <string>

namespace dualserv::http {

// The fields every HTTP message shares, typed, beside the raw lines they come from or go to.
class TEntityHeaderInfo {
public:
    TEntityHeaderInfo();
    virtual ~TEntityHeaderInfo() = default;

    THeaderList HeaderLines;   // the raw lines
    THeaderList CustomHeaders; // extra lines written after the standard ones
    std::string CacheControl;
    std::string Connection;
    std::string ContentEncoding;
    std::string ContentLanguage;
    std::string ContentType;
    std::string ContentVersion;
    std::string Pragma;
    // 64-bit, so that files of 2 GiB and more are described correctly.
    std::uint64_t ContentRangeStart = 0;
    std::uint64_t ContentRangeEnd = 0;
    std::optional<THTTPDateTime> Date;
    std::optional<THTTPDateTime> Expires;
    std::optional<THTTPDateTime> LastModified;

    // -1 when no length is known.
    std::int64_t ContentLength() const { return contentLength_; }
    void SetContentLength(std::int64_t length);
    bool HasContentLength() const { return hasContentLength_; }

    // Back to the defaults of a new record.
    virtual void Clear();

protected:
    // Reads the entity fields from HeaderLines.
    void ProcessEntityHeaders();

private:
    std::int64_t contentLength_ = -1;
    bool hasContentLength_ = false;
};

class TRequestHeaderInfo : public TEntityHeaderInfo {
public:
    std::string Accept;
    std::string AcceptCharSet;
    std::string AcceptEncoding;
    std::string AcceptLanguage;
    std::string Host;
    std::string From;
    std::string Referer;
    std::string UserAgent;
    // Present for completeness; the server puts credentials into the request record instead.
    std::string Username;
    std::string Password;
    bool BasicAuthentication = false;
    std::string ProxyConnection;

    // Reads every field from HeaderLines; an absent field leaves its default.
    void ProcessHeaders();
};

class TResponseHeaderInfo : public TEntityHeaderInfo {
public:
    std::string Location;
    std::string Server;
    std::string ProxyConnection;
    THeaderList ProxyAuthenticate;
    THeaderList WWWAuthenticate;

    void Clear() override;
};

} // namespace dualserv::http
