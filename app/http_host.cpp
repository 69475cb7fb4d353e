#include "app/http_host.h"

#include "app/combined_log_line.h"
#include "app/request_log_line.h"
#include "http/text_utils.h"

#include <iostream>
#include <system_error>

namespace dualserv {
namespace {

constexpr int MovedPermanently = 301;
constexpr int NotFound = 404;
constexpr const char* IndexPage = "index.html";

void AnswerNotFound(http::THTTPResponseInfo& response) {
    // A failure must not read as success. The empty answer is delimited by its length, so the
    // connection stays as it was: a browser's missing icon does not cost it a new connection.
    const bool close = response.CloseConnection();
    response.SetStatusCode(NotFound);
    response.SetCloseConnection(close);
    response.SetContentLength(0);
}

// A folder named without its trailing slash: relative links in its index page resolve against
// the slash form only.
void RedirectToFolder(const http::THTTPRequestInfo& request, http::THTTPResponseInfo& response) {
    response.SetStatusCode(MovedPermanently);
    response.Location = http::PercentEncodePath(request.Document + "/");
    if (!request.QueryText.empty())
        response.Location += "?" + request.QueryText;
    response.SetContentLength(0);
}

// One line per episode, on a connection thread; std::cerr writes it in one piece.
void ReportAcceptPaused(int error) {
    std::cerr << "dualserv: HTTP server out of descriptors or memory (" +
                     std::generic_category().message(error) +
                     "); new connections wait until others close\n";
}

} // namespace

THttpHost::THttpHost(const THttpSettings& settings, TRequestLog& log)
    : log_(log), folder_(settings.Folder.empty() ? ProgramFolder() : settings.Folder) {
    if (!settings.AccessLog.empty())
        accessLog_ = std::make_unique<TAccessLog>(settings.AccessLog);
    Configure(HTTPServer1, settings, settings.Port);
    if (settings.HttpsPort) {
        if (!settings.TlsContext)
            throw EHttpsWithoutCertificate();
        HTTPSServer1 = std::make_unique<http::THTTPServer>();
        Configure(*HTTPSServer1, settings, *settings.HttpsPort);
        HTTPSServer1->TlsContext = settings.TlsContext;
    }
}

void THttpHost::Configure(http::THTTPServer& server, const THttpSettings& settings, int port) {
    server.Bindings = {{settings.Address, static_cast<std::uint16_t>(port)}};
    server.KeepAlive = settings.KeepAlive;
    server.KeepAliveTimeout = std::chrono::seconds(settings.KeepAliveTimeout);
    server.MaxKeepAliveRequests = static_cast<unsigned>(settings.MaxKeepAliveRequests);
    server.HeaderTimeout = std::chrono::seconds(settings.HeaderTimeout);
    server.BodyTimeout = std::chrono::seconds(settings.BodyTimeout);
    server.SendTimeout = std::chrono::seconds(settings.SendTimeout);
    server.MaxConnections = static_cast<unsigned>(settings.MaxConnections);
    server.OnAcceptPaused = ReportAcceptPaused;
    // SECURITY: the handler answers POST like GET and never reads a body, so bodies are
    // dropped as they arrive, and only up to the cap.
    server.MaxBodyBytes = static_cast<std::uint64_t>(settings.MaxBody);
    server.DiscardBodies = true;
    server.StampDate = true;
    server.ParseParams = true;
    server.SetSessionState(false);
    server.AutoStartSession = false;
    server.SessionTimeOut = 0;
    server.ServerSoftware.clear();
    server.OnCommandGet = [this](http::TPeerThread& AThread, http::THTTPRequestInfo& ARequestInfo,
                                 http::THTTPResponseInfo& AResponseInfo) {
        HTTPServer1CommandGet(AThread, ARequestInfo, AResponseInfo);
    };
    if (accessLog_) {
        server.OnCommandDone =
            [this](const http::THTTPRequestInfo& request, const http::THTTPResponseInfo& response,
                   std::uint64_t bodyBytes) { WriteAccessLogLine(request, response, bodyBytes); };
    }
}

void THttpHost::Start() {
    const auto switchOn = [](http::THTTPServer& server, const char* name) {
        server.SetActive(true);
        const tcp::TSocketBinding bound = server.ListeningBindings().front();
        std::cerr << name << " listening on " << bound.IP << ":" << bound.Port << std::endl;
    };
    switchOn(HTTPServer1, "HTTP");
    if (HTTPSServer1)
        switchOn(*HTTPSServer1, "HTTPS");
}

std::uint16_t THttpHost::BoundPort() const {
    return HTTPServer1.ListeningBindings().front().Port;
}

std::optional<std::uint16_t> THttpHost::HttpsBoundPort() const {
    if (!HTTPSServer1)
        return std::nullopt;
    return HTTPSServer1->ListeningBindings().front().Port;
}

void THttpHost::HTTPServer1CommandGet(http::TPeerThread& AThread,
                                      http::THTTPRequestInfo& ARequestInfo,
                                      http::THTTPResponseInfo& AResponseInfo) {
    log_.AppendLogLine(RequestLogLine(ARequestInfo.Command, ARequestInfo.Document));
    TServedEntry entry = folder_.Look(ARequestInfo.Document);
    if (entry.IsFolder) {
        if (!ARequestInfo.Document.ends_with('/')) {
            RedirectToFolder(ARequestInfo, AResponseInfo);
            return;
        }
        // SECURITY: looked up beneath the folder like any other document.
        entry = folder_.Look(ARequestInfo.Document + IndexPage);
    } else if (ARequestInfo.Document.ends_with('/')) {
        entry.File.reset(); // "page.html/" names a folder, which the file is not
    }
    if (!entry.File) {
        AnswerNotFound(AResponseInfo);
        return;
    }
    const TServedFile& file = *entry.File;
    AResponseInfo.ContentType.clear(); // the engine names the type after the file
    // SECURITY: the file checked is the file sent; its name is not resolved a second time.
    // (HTTPServer1's content-type table serves the HTTPS server's answers too.)
    HTTPServer1.ServeFile(AThread, ARequestInfo, AResponseInfo,
                          http::THTTPFile{file.Handle.Get(),
                                          {file.Size, file.Modified, file.Device, file.Inode},
                                          file.Name});
}

void THttpHost::WriteAccessLogLine(const http::THTTPRequestInfo& request,
                                   const http::THTTPResponseInfo& response,
                                   std::uint64_t bodyBytes) {
    accessLog_->Append(CombinedLogLine({request.ClientAddress, std::chrono::system_clock::now(),
                                        request.RequestLine, response.StatusCode(), bodyBytes,
                                        request.Referer, request.UserAgent}));
}

std::unique_ptr<THttpHost> SwitchOnHttp(const THttpSettings& settings, TRequestLog& log,
                                        const std::function<void(const char*)>& tell) {
    try {
        auto http = std::make_unique<THttpHost>(settings, log);
        http->Start();
        return http;
    } catch (const std::exception& error) {
        std::cerr << "dualserv: HTTP server not started: " << error.what() << std::endl;
        if (tell)
            tell(error.what());
        return nullptr;
    }
}

} // namespace dualserv
