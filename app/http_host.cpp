#include "app/http_host.h"

#include <iostream>

namespace dualserv {
namespace {

constexpr int NotFound = 404;

} // namespace

THttpHost::THttpHost(const THttpSettings& settings, TRequestLog& log)
    : log_(log), folder_(settings.Folder.empty() ? ProgramFolder() : settings.Folder) {
    HTTPServer1.Bindings = {{settings.Address, static_cast<std::uint16_t>(settings.Port)}};
    HTTPServer1.KeepAlive = false;
    HTTPServer1.ParseParams = true;
    HTTPServer1.SetSessionState(false);
    HTTPServer1.AutoStartSession = false;
    HTTPServer1.SessionTimeOut = 0;
    HTTPServer1.ServerSoftware.clear();
    HTTPServer1.OnCommandGet = [this](http::TPeerThread& AThread,
                                      http::THTTPRequestInfo& ARequestInfo,
                                      http::THTTPResponseInfo& AResponseInfo) {
        HTTPServer1CommandGet(AThread, ARequestInfo, AResponseInfo);
    };
}

void THttpHost::Start() {
    HTTPServer1.SetActive(true);
    const tcp::TSocketBinding bound = HTTPServer1.ListeningBindings().front();
    std::cerr << "HTTP listening on " << bound.IP << ":" << bound.Port << std::endl;
}

std::uint16_t THttpHost::BoundPort() const {
    return HTTPServer1.ListeningBindings().front().Port;
}

void THttpHost::HTTPServer1CommandGet(http::TPeerThread& AThread,
                                      http::THTTPRequestInfo& ARequestInfo,
                                      http::THTTPResponseInfo& AResponseInfo) {
    log_.AppendLogLine(ARequestInfo.Command + ARequestInfo.Document);
    const std::optional<TServedFile> file = folder_.OpenRegularFile(ARequestInfo.Document);
    if (!file) {
        // Missing, a directory or outside the folder: a failure must not read as success.
        AResponseInfo.SetStatusCode(NotFound);
        AResponseInfo.SetContentLength(0);
        return;
    }
    AResponseInfo.ContentType = HTTPServer1.MIMETable().TypeOfFile(file->Name);
    if (ARequestInfo.Command == "HEAD") {
        AResponseInfo.SetContentLength(static_cast<std::int64_t>(file->Size));
        AResponseInfo.WriteHead();
        return;
    }
    // SECURITY: the file checked is the file sent; its name is not resolved a second time.
    HTTPServer1.SendFile(AThread, AResponseInfo, file->Handle.Get(), file->Size, file->Name);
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
