/*
 * Decides from the header fields where a request's body ends and reads it into a sink under a size
 * cap. BodyFramingOf comes first and its result steers ReadBody, which picks the matching way to
 * read. Errors surface as the HTTP classes that carry the answer's status.
 */
#include "http/request_body.h"

#include "http/chunked_decoder.h"
#include "http/http_errors.h"
#include "http/text_utils.h"
#include "platform/tcp/tcp_errors.h"

#include <algorithm>

namespace dualserv::http {

namespace {

// Tests presence, not value: an empty Transfer-Encoding field still counts and is then refused.
bool HasField(const THTTPRequestInfo& request, std::string_view name) {
    return request.HeaderLines.IndexOfName(name) >= 0;
}

void ReadChunked(tcp::TTCPConnection& connection, std::ostream& sink, std::uint64_t maxBytes) {
    TChunkedDecoder decoder(maxBytes);
    while (!decoder.Done()) {
        // Consumes only what the decoder used, so bytes after the last chunk stay in the
        // connection for the next request.
        connection.Consume(decoder.Decode(connection.Peek(), sink));
    }
}

} // namespace

TBodyFraming BodyFramingOf(const THTTPRequestInfo& request) {
    if (HasField(request, "Transfer-Encoding")) {
        const std::string codings = request.HeaderLines.Values("Transfer-Encoding");
        const std::vector<std::string_view> items = ListItems(codings);
        // SECURITY: a body whose end could be read two ways is refused, never guessed at.
        if (items.size() != 1 || !SameText(items.front(), "chunked")) {
            throw EHTTPBadBodyFraming("a transfer coding other than chunked");
        }
        if (HasField(request, "Content-Length")) {
            throw EHTTPBadBodyFraming("both Transfer-Encoding and Content-Length");
        }
        return TBodyFraming::Chunked;
    }
    if (request.ContentLength() > 0) {
        return TBodyFraming::Length;
    }
    // A POST with "Content-Length: 0" has no body, and neither has a GET without a length; only a
    // POST lacking the field is read to the close.
    if (request.Command == "POST" && !request.HasContentLength()) {
        return TBodyFraming::UntilClose;
    }
    return TBodyFraming::None;
}

bool ExpectsContinue(const THTTPRequestInfo& request) {
    const std::string expectations = request.HeaderLines.Values("Expect");
    // The items are views into the string above, which must outlive them.
    const std::vector<std::string_view> items = ListItems(expectations);
    return request.Version == "HTTP/1.1" &&
           std::any_of(items.begin(), items.end(),
                       [](std::string_view item) { return SameText(item, "100-continue"); });
}

void ReadBody(tcp::TTCPConnection& connection, const THTTPRequestInfo& request,
              TBodyFraming framing, std::ostream& sink, std::uint64_t maxBytes,
              const std::function<void()>& beforeReading) {
    if (framing == TBodyFraming::None) {
        return;
    }
    // Means something only for Length framing, where BodyFramingOf has found it above zero.
    const auto length = static_cast<std::uint64_t>(request.ContentLength());
    // SECURITY: refused on its declared length, before a byte of it is read.
    if (framing == TBodyFraming::Length && length > maxBytes) {
        throw EHTTPBodyTooLarge();
    }
    // Comes after the length check, so a client waiting for 100 Continue is not invited to send a
    // body that is refused. With a cap of 100, a length of 100 gets here and 101 does not.
    beforeReading();
    try {
        switch (framing) {
        case TBodyFraming::Length:
            connection.ReadStream(sink, length);
            break;
        case TBodyFraming::Chunked:
            ReadChunked(connection, sink, maxBytes);
            break;
        case TBodyFraming::UntilClose:
            connection.ReadToEnd(sink, maxBytes);
            break;
        case TBodyFraming::None:
            break;
        }
    } catch (const tcp::EReadLimitExceeded&) {
        // Turns the connection's limit error into the one answered with 413; the sink may already
        // hold part of the body.
        throw EHTTPBodyTooLarge();
    }
}

} // namespace dualserv::http
