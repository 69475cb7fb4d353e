#include "http/discarding_stream.h"
#include "http/http_errors.h"
#include "http/http_server.h"
#include "http/request_body.h"
#include "http/request_parsing.h"
#include "http/status_texts.h"
#include "http/text_utils.h"
#include "platform/tcp/tcp_errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sstream>

namespace dualserv::http {

namespace {

// Room for a usual header block, so that reading one does not regrow the list line by line.
constexpr std::size_t kUsualHeaderLines = 16;

bool IsGetCommand(const std::string& command) {
    return command == "GET" || command == "POST" || command == "HEAD";
}

bool HasToken(std::string_view field, std::string_view token) {
    const std::vector<std::string_view> items = ListItems(field);
    return std::any_of(items.begin(), items.end(),
                       [&](std::string_view item) { return SameText(item, token); });
}

// Connection: close, or an HTTP/1.0 client that did not ask to keep the connection.
bool ClientClosesAfter(const THTTPRequestInfo& request) {
    if (HasToken(request.Connection, "close")) {
        return true;
    }
    return request.Version != "HTTP/1.1" && !HasToken(request.Connection, "keep-alive");
}

tcp::TTCPConnection::TClock::time_point After(std::chrono::milliseconds timeout) {
    return tcp::TTCPConnection::TClock::now() + timeout;
}

} // namespace

bool TCustomHTTPServer::ServeConnection(TPeerThread& thread) {
    auto& connection = thread.Connection();
    connection.SetSendTimeout(SendTimeout);
    try {
        for (unsigned served = 1;; ++served) {
            // SECURITY: a request head that trickles in must not hold a connection for ever.
            connection.SetReadDeadline(After(HeaderTimeout));
            const bool lastOne = !KeepAlive || served >= MaxKeepAliveRequests;
            if (ServeRequest(thread, lastOne)) {
                break;
            }
            if (CorkConnections) {
                connection.Flush(); // the client waits for this answer before the next request
            }
            connection.SetReadDeadline(After(KeepAliveTimeout));
            if (!connection.AwaitInput()) {
                break; // idle too long
            }
        }
    } catch (const tcp::ETimedOut&) {
        connection.Disconnect(); // too slow to send its request or to take its answer
    } catch (const tcp::ESocketError& error) {
        connection.Disconnect();
        if (error.ErrorNumber() != ECONNRESET) {
            throw;
        }
    } catch (const tcp::ETlsFailed&) {
        connection.Disconnect(); // no TLS client, or a broken one: nothing can be answered
    } catch (const tcp::EClosedSocket&) {
        // Closed already: nothing to answer.
    } catch (const tcp::EConnClosedGracefully&) {
        // The client went away between or during requests.
    } catch (...) {
        connection.Disconnect();
        throw;
    }
    connection.Disconnect();
    return true;
}

bool TCustomHTTPServer::ServeRequest(TPeerThread& thread, bool closeConnection) {
    auto& connection = thread.Connection();
    const std::string line = connection.ReadLn();
    TRequestLineParts parts = ParseRequestLine(line);
    if (!IsGetCommand(parts.Command) || !OnCommandGet) {
        HandleOtherCommand(thread, parts.Command, parts.Target, parts.Version);
        return closeConnection;
    }
    THTTPRequestInfo request;
    request.RequestLine = line;
    request.ClientAddress = connection.PeerAddress();
    request.Command = parts.Command;
    request.Version = parts.Version;
    try {
        ReadRequest(thread, request);
    } catch (const EHTTPBodyRefused& refusal) {
        RefuseBody(connection, request, refusal.StatusCode());
        return true;
    }
    ParseTargetAndParams(request, std::move(parts.Target));
    const std::string authorization = request.HeaderLines.Values("Authorization");
    request.HasCredentials = !authorization.empty();
    if (request.HasCredentials) {
        const TBasicCredentials credentials = DecodeAuthorization(authorization);
        request.AuthUser = credentials.User;
        request.AuthPassword = credentials.Password;
    }

    THTTPResponseInfo response(connection);
    PrepareResponse(response, closeConnection || ClientClosesAfter(request));
    if (LookupSession(thread, request, response)) {
        try {
            HandleGetCommand(thread, request, response);
        } catch (const std::exception& error) {
            if (response.HeadWritten()) {
                // Part of an answer may have gone out: what follows can no longer be told
                // from it, so the connection ends after the error text.
                response.SetCloseConnection(true);
            }
            response.SetStatusCode(500);
            response.BodyText = error.what();
        }
    }
    if (!response.HeadWritten()) {
        if (!response.CloseConnection() && response.ContentLength() < 0 &&
            response.BodyText.empty() && !response.BodyStream) {
            response.SetContentLength(0); // the client must see where this answer ends
        }
        response.WriteHead();
    }
    if (!response.BodyText.empty() || response.BodyStream) {
        response.WriteBody();
    }
    if (OnCommandDone) {
        OnCommandDone(request, response, response.BodyBytesWritten());
    }
    return response.CloseConnection();
}

void TCustomHTTPServer::ReadRequest(TPeerThread& thread, THTTPRequestInfo& request) {
    auto& connection = thread.Connection();
    request.HeaderLines.Clear();
    std::vector<std::string> lines;
    lines.reserve(kUsualHeaderLines);
    try {
        connection.Capture(lines, MaxHeaderBytes);
    } catch (const tcp::EReadLimitExceeded&) {
        throw EHTTPRequestTooLarge();
    }
    request.HeaderLines.Assign(std::move(lines));
    request.ProcessHeaders();
    // SECURITY: a body that stops arriving must not hold its connection for ever.
    connection.SetReadDeadline(After(BodyTimeout));

    request.PostStream = nullptr;
    SupplyPostStream(thread, request.PostStream);
    const TBodyFraming framing = BodyFramingOf(request);
    if (request.PostStream) {
        ReadBodyInto(connection, request, framing, *request.PostStream,
                     tcp::TTCPConnection::kNoLimit);
        if (auto* text = dynamic_cast<std::stringstream*>(request.PostStream.get())) {
            request.FormText = text->str();
            request.ParamText = request.FormText;
        }
        return;
    }
    if (framing == TBodyFraming::None) {
        return; // an empty stream of our own would leave FormText and ParamText empty too
    }
    if (DiscardBodies) {
        TDiscardingStream dropped;
        ReadBodyInto(connection, request, framing, dropped, MaxBodyBytes);
        return;
    }
    // SECURITY: the engine's own stream holds the body in memory, so its size is capped.
    std::stringstream text;
    ReadBodyInto(connection, request, framing, text, MaxBodyBytes);
    request.FormText = text.str();
    request.ParamText = request.FormText;
}

void TCustomHTTPServer::ReadBodyInto(tcp::TTCPConnection& connection,
                                     const THTTPRequestInfo& request, TBodyFraming framing,
                                     std::ostream& sink, std::uint64_t maxBytes) {
    ReadBody(connection, request, framing, sink, maxBytes, [&] {
        if (ExpectsContinue(request)) {
            connection.Write("HTTP/1.1 100 " + StatusTextOf(100) + "\r\n\r\n");
            if (CorkConnections) {
                connection.Flush(); // the client sends its body only once this arrives
            }
        }
    });
}

void TCustomHTTPServer::PrepareResponse(THTTPResponseInfo& response, bool closeConnection) {
    response.SetCloseConnection(closeConnection);
    if (closeConnection && !CorkConnections) {
        response.TCPConnection().Cork(); // the last answer leaves with the FIN
    }
    if (StampDate) {
        response.Date = std::chrono::system_clock::now();
    }
    if (!Trim(ServerSoftware).empty()) {
        response.Server = ServerSoftware;
    }
}

void TCustomHTTPServer::RefuseBody(tcp::TTCPConnection& connection, const THTTPRequestInfo& request,
                                   int statusCode) {
    THTTPResponseInfo response(connection);
    PrepareResponse(response, true);
    response.SetStatusCode(statusCode);
    response.ContentType.clear();
    response.SetContentLength(0);
    response.WriteHead();
    if (OnCommandDone) {
        OnCommandDone(request, response, 0);
    }
}

void TCustomHTTPServer::ParseTargetAndParams(THTTPRequestInfo& request, std::string target) {
    request.QueryText = SplitQuery(target);
    if (!request.QueryText.empty()) {
        request.ParamText = request.ParamText.empty()
                                ? request.QueryText
                                : request.ParamText + "\r\n" + request.QueryText;
    }
    if (ParseParams) {
        const bool form = LowerCase(request.ContentType) == "application/x-www-form-urlencoded";
        request.Params = DecodeParams(form ? request.ParamText : request.QueryText);
    }
    std::vector<std::string> cookieFields;
    request.HeaderLines.Extract("cookie", cookieFields);
    for (const auto& field : cookieFields) {
        for (const auto& text : SplitCookieField(field)) {
            request.Cookies.Add().SetCookieText(text);
        }
    }
    if (target == "*") {
        request.Document = target;
        return;
    }
    TDecodedTarget decoded = DecodeTarget(target);
    request.Document = std::move(decoded.Document);
    if (!decoded.Host.empty() && request.HeaderLines.IndexOfName("Host") < 0) {
        request.Host = decoded.Host;
    }
}

} // namespace dualserv::http
