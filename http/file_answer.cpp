/*
 * Answers a request with a file: the whole of it, one byte range, or a bare head for 304, 416 and
 * HEAD. ServeFile sets the tag and date fields first, then lets the conditional fields decide,
 * then the range, and sends body bytes last. The order matters because each early answer writes
 * the head at once, so whatever belongs in it must be set by then. The return value counts body
 * bytes only.
 */
#include "http/byte_ranges.h"
#include "http/http_server.h"

namespace dualserv::http {
namespace {

constexpr int kNotModified = 304;
constexpr int kPartialContent = 206;
constexpr int kRangeNotSatisfiable = 416;

bool IsGetOrHead(const THTTPRequestInfo& request) {
    return request.Command == "GET" || request.Command == "HEAD";
}

} // namespace

std::uint64_t TCustomHTTPServer::ServeFile(TPeerThread&, const THTTPRequestInfo& request,
                                           THTTPResponseInfo& response, const THTTPFile& file) {
    const TFileVersion& version = file.Version;
    if (response.ContentType.empty()) {
        response.ContentType = ContentTypeWithCharset(mimeTable_.TypeOfFile(file.Name));
    }
    response.LastModified = LastModifiedOf(version);
    response.CustomHeaders.SetValue("ETag", StrongETag(version));
    response.CustomHeaders.SetValue("Accept-Ranges", "bytes");
    // Other methods skip both the 304 check and the range.
    const bool conditional = IsGetOrHead(request);
    if (conditional && IsNotModified(request.HeaderLines.Values("If-None-Match"),
                                     request.HeaderLines.Values("If-Modified-Since"), version)) {
        response.SetStatusCode(kNotModified);
        response.ContentType.clear(); // a 304 describes the cached copy, and has no body
        response.WriteHead();
        return 0;
    }
    TRangeRequest range;
    if (conditional && RangeStillApplies(request.HeaderLines.Values("If-Range"), version)) {
        // Read only while If-Range still fits this version; otherwise a client could join new
        // bytes to an old part it holds.
        range = ParseRangeField(request.HeaderLines.Values("Range"), version.Size);
    }
    std::uint64_t offset = 0;
    std::uint64_t length = version.Size;
    switch (range.Kind) {
    case TRangeRequest::EKind::Whole:
        break;
    case TRangeRequest::EKind::Unsatisfiable:
        response.SetStatusCode(kRangeNotSatisfiable);
        response.CustomHeaders.SetValue("Content-Range", ContentRangeValue(range, version.Size));
        response.SetContentLength(0);
        response.WriteHead();
        return 0;
    case TRangeRequest::EKind::One:
        response.SetStatusCode(kPartialContent);
        response.CustomHeaders.SetValue("Content-Range", ContentRangeValue(range, version.Size));
        offset = range.First;
        // `Last` is inclusive: bytes 0 to 99 make 99 - 0 + 1 = 100.
        length = range.Last - range.First + 1;
        break;
    }
    if (request.Command == "HEAD") {
        // HEAD states the length that GET would send, a range's length included, but writes no
        // body.
        response.SetContentLength(static_cast<std::int64_t>(length));
        response.WriteHead();
        return 0;
    }
    const std::uint64_t written =
        WriteHeadAndFile(response, file.Descriptor, offset, length, [] {});
    if (written < length) {
        response.SetCloseConnection(true); // the file shrank: the client sees the answer end
    }
    return written;
}

} // namespace dualserv::http
