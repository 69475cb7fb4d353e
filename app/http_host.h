#pragma once

#include "app/access_log.h"
#include "app/request_log.h"
#include "app/served_folder.h"
#include "app/settings.h"
#include "http/http_server.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace dualserv {

// Raised when an HTTPS port is asked for without a certificate to serve it with.
class EHttpsWithoutCertificate : public std::runtime_error {
public:
    EHttpsWithoutCertificate()
        : std::runtime_error("an HTTPS port needs [tls] certificate and key") {}
};

// Owns the HTTP server object HTTPServer1, configured from the settings, with HTTPSServer1 beside
// it when [http] https_port is set, and their one request handler, which logs every request and
// answers with a file of the served folder: a folder's index.html for the folder, a redirect to
// the folder's path with its slash, or 404. Both servers have the same settings; the HTTPS one
// speaks TLS with the loaded [tls] certificate.
class THttpHost {
public:
    // The folder of the settings, or the program's folder when none is set. Raises
    // EServedFolderError when the folder cannot be opened, EAccessLogError when the access log
    // cannot, EHttpsWithoutCertificate for an HTTPS port without a TLS context.
    THttpHost(const THttpSettings& settings, TRequestLog& log);
    THttpHost(const THttpHost&) = delete;
    THttpHost& operator=(const THttpHost&) = delete;

    // Switches the servers on and prints "HTTP listening on ADDR:PORT" (and "HTTPS listening on
    // ADDR:PORT") on stderr. Raises the engine's error when a server cannot listen.
    void Start();
    std::uint16_t BoundPort() const;
    // The HTTPS port as bound; none without HTTPS.
    std::optional<std::uint16_t> HttpsBoundPort() const;

private:
    // Sets `server` up from the settings, to listen on `port` with the host's handler.
    void Configure(http::THTTPServer& server, const THttpSettings& settings, int port);
    // Runs on the connection's thread, for many connections at once.
    void HTTPServer1CommandGet(http::TPeerThread& AThread, http::THTTPRequestInfo& ARequestInfo,
                               http::THTTPResponseInfo& AResponseInfo);
    void WriteAccessLogLine(const http::THTTPRequestInfo& request,
                            const http::THTTPResponseInfo& response, std::uint64_t bodyBytes);

    TRequestLog& log_;
    TServedFolder folder_;
    std::unique_ptr<TAccessLog> accessLog_; // none unless the settings name a file
    http::THTTPServer HTTPServer1;          // last: switched off before the folder and the log go
    std::unique_ptr<http::THTTPServer> HTTPSServer1; // none unless an HTTPS port is set
};

// Opens the served folder and switches the HTTP server on. When that fails, tells why on stderr
// and through `tell` (when given) and returns none.
std::unique_ptr<THttpHost> SwitchOnHttp(const THttpSettings& settings, TRequestLog& log,
                                        const std::function<void(const char*)>& tell = {});

} // namespace dualserv
