/*
 * Turns the filled response record into bytes on the connection. WriteHead settles the status, the
 * length and the header lines and sends them; WriteBody sends the head first if needed, then one
 * body source. Fields that shape the head must therefore be set before either call. The body
 * sources are given up once they are written.
 */
#include "http/response_info.h"

#include "http/http_errors.h"
#include "http/status_texts.h"
#include "platform/tcp/write_buffer_scope.h"

namespace dualserv::http {

namespace {

std::string BuiltInBody(int statusCode, const std::string& statusText) {
    return "<HTML><BODY><B>" + std::to_string(statusCode) + " " + statusText + "</B></BODY></HTML>";
}

// Measures the whole stream, not the rest from the current position, because WriteBody rewinds to
// the start. The old position is restored; a stream that cannot seek yields -1.
std::int64_t StreamSize(std::istream& stream) {
    const auto position = stream.tellg();
    stream.seekg(0, std::ios::end);
    const auto size = stream.tellg();
    stream.seekg(position);
    return static_cast<std::int64_t>(size);
}

} // namespace

THTTPResponseInfo::THTTPResponseInfo(tcp::TTCPConnection& connection) : connection_(connection) {
    HeaderLines.FoldLines = false;
    ContentType = "text/html";
    Server = ServerSoftware;
    SetStatusCode(200);
}

THTTPResponseInfo::~THTTPResponseInfo() = default;

void THTTPResponseInfo::SetStatusCode(int statusCode) {
    statusCode_ = statusCode;
    // Overwrites any custom StatusText, so a handler must set its own text after the code.
    StatusText = StatusTextOf(statusCode);
    // A later change to another status does not take the close request back.
    if (statusCode == 404) {
        SetCloseConnection(true);
    }
}

void THTTPResponseInfo::SetCloseConnection(bool close) {
    closeConnection_ = close;
    Connection = close ? "close" : "keep-alive";
}

void THTTPResponseInfo::BuildHeaders() {
    HeaderLines.Clear();
    auto setIfAny = [this](std::string_view name, const std::string& value) {
        if (!value.empty()) {
            HeaderLines.SetValue(name, value);
        }
    };
    auto setLength = [this] {
        // A negative length leaves the line out, while 0 is a real length and is sent.
        if (ContentLength() >= 0) {
            HeaderLines.SetValue("Content-Length", std::to_string(ContentLength()));
        }
    };
    auto setDate = [this](std::string_view name, const std::optional<THTTPDateTime>& date) {
        if (date) {
            HeaderLines.SetValue(name, DateTimeToGMTText(*date));
        }
    };
    setIfAny("Connection", Connection);
    setIfAny("Content-Version", ContentVersion);
    setIfAny("Content-Encoding", ContentEncoding);
    setIfAny("Content-Language", ContentLanguage);
    setIfAny("Content-Type", ContentType);
    setLength();
    setIfAny("Cache-control", CacheControl);
    setDate("Date", Date);
    setDate("Expires", Expires);
    setIfAny("Pragma", Pragma);
    // Content-Type and the length are set both before and after the custom lines, Connection and
    // Cache-control only before them.
    for (const auto& line : CustomHeaders.Lines()) {
        HeaderLines.Add(line);
    }
    setIfAny("Server", Server);
    setIfAny("Content-Type", ContentType);
    setIfAny("Location", Location);
    setLength();
    setDate("Last-Modified", LastModified);
    if (!Realm.empty()) {
        HeaderLines.SetValue("WWW-Authenticate", "Basic realm=\"" + Realm + "\"");
    }
}

void THTTPResponseInfo::WriteHead() {
    if (headWritten_) {
        throw EHTTPHeaderAlreadyWritten();
    }
    // Set before the first write, so a head that fails halfway is not started a second time.
    headWritten_ = true;
    // The challenge replaces the handler's status and text. As text goes before a stream, a stream
    // that was set is not sent.
    if (!Realm.empty()) {
        SetStatusCode(401);
        BodyText = BuiltInBody(401, "Unauthorized");
    }
    // Here -1 means that no length was given; a length set by the handler stays. Text is preferred
    // to the stream, as in WriteBody.
    if (ContentLength() == -1) {
        if (!BodyText.empty()) {
            SetContentLength(static_cast<std::int64_t>(BodyText.size()));
        } else if (BodyStream) {
            SetContentLength(StreamSize(*BodyStream));
        }
    }
    BuildHeaders();
    tcp::TWriteBufferScope buffer(connection_);
    connection_.WriteLn("HTTP/1.1 " + std::to_string(statusCode_) + " " + StatusText);
    for (const auto& line : HeaderLines.Lines()) {
        connection_.WriteLn(line);
    }
    for (std::size_t i = 0; i < Cookies.Count(); ++i) {
        connection_.WriteLn("Set-Cookie: " + Cookies[i].ServerCookie());
    }
    connection_.WriteLn("");
    // Read after the empty line, as the base that BodyBytesWritten subtracts.
    bodyStart_ = connection_.BytesWritten();
    buffer.Close();
}

void THTTPResponseInfo::WriteBody() {
    if (!headWritten_) {
        WriteHead();
    }
    if (!BodyText.empty()) {
        connection_.Write(BodyText);
    } else if (BodyStream) {
        // An earlier read to the end can leave the fail flag set, and seekg would then do nothing.
        BodyStream->clear();
        BodyStream->seekg(0);
        connection_.WriteStream(*BodyStream);
    } else {
        connection_.WriteLn(BuiltInBody(statusCode_, StatusText));
    }
    BodyText.clear();
    ReleaseBodyStream();
}

} // namespace dualserv::http
