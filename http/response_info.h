#pragma once

#include "http/body_stream.h"
#include "http/cookies.h"
#include "http/header_info.h"
#include "http/session.h"
#include "platform/tcp/tcp_connection.h"

#include <string>

namespace dualserv::http {

// The response to one request: filled by the handler, written by it or by the engine.
class THTTPResponseInfo : public TResponseHeaderInfo {
public:
    explicit THTTPResponseInfo(tcp::TTCPConnection& connection);
    ~THTTPResponseInfo() override;
    THTTPResponseInfo(const THTTPResponseInfo&) = delete;
    THTTPResponseInfo& operator=(const THTTPResponseInfo&) = delete;

    std::string StatusText = "OK";
    std::string BodyText;
    TBodyStream BodyStream; // Own: the record frees it; Borrow: it stays the application's
    std::string Realm;      // when set, the response becomes a Basic authentication challenge
    std::string ServerSoftware = "DualServ-HTTP/1.0";
    TServerCookies Cookies;
    THTTPSessionPtr Session;

    int StatusCode() const { return statusCode_; }
    // Also sets StatusText; 404 also closes the connection.
    void SetStatusCode(int statusCode);
    bool CloseConnection() const { return closeConnection_; }
    // Also sets Connection to "close" or "keep-alive".
    void SetCloseConnection(bool close);
    bool HeadWritten() const { return headWritten_; }
    // Bytes written after the head so far.
    std::uint64_t BodyBytesWritten() const {
        return headWritten_ ? connection_.BytesWritten() - bodyStart_ : 0;
    }
    tcp::TTCPConnection& TCPConnection() { return connection_; }

    // Status line, header lines, cookies and the empty line, in one send.
    void WriteHead();
    // The body text, stream or built-in line; the head first if it has not gone out.
    void WriteBody();
    // Whether the record frees BodyStream when it releases it.
    bool OwnsBodyStream() const { return BodyStream.Owned(); }
    void ReleaseBodyStream() { BodyStream.Reset(); }

private:
    void BuildHeaders();

    tcp::TTCPConnection& connection_;
    int statusCode_ = 200;
    bool closeConnection_ = false;
    bool headWritten_ = false;
    std::uint64_t bodyStart_ = 0; // the connection's byte count when the head was written
};

} // namespace dualserv::http
