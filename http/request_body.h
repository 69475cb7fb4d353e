#pragma once

#include "http/request_info.h"
#include "platform/tcp/tcp_connection.h"

#include <cstdint>
#include <functional>
#include <ostream>

// How a request's body is delimited and read, apart from what becomes of it.
namespace dualserv::http {

enum class TBodyFraming {
    None,       // no body
    Length,     // Content-Length bytes
    Chunked,    // Transfer-Encoding: chunked
    UntilClose, // a POST with neither: everything until the client closes
};

// Raises EHTTPBadBodyFraming for a transfer coding other than chunked alone, and for one that
// comes with a Content-Length.
TBodyFraming BodyFramingOf(const THTTPRequestInfo& request);

// An HTTP/1.1 client that waits for "100 Continue" before it sends the body.
bool ExpectsContinue(const THTTPRequestInfo& request);

// Reads the body into `sink`, at most `maxBytes` of it (for a chunked body, counted as sent);
// raises EHTTPBodyTooLarge beyond, and EHTTPBadBodyFraming for a bad chunk. A declared length
// over the cap is refused before a byte is read. `beforeReading` runs once the body is to be
// read, before its first byte. Bytes after the body stay for the next request.
void ReadBody(tcp::TTCPConnection& connection, const THTTPRequestInfo& request,
              TBodyFraming framing, std::ostream& sink, std::uint64_t maxBytes,
              const std::function<void()>& beforeReading);

} // namespace dualserv::http
