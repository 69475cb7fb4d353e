#pragma once

#include "platform/fs/unique_fd.h"
#include "platform/tcp/tls_channel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace dualserv::tcp {

// Where a listener listens: a dotted IPv4 address (empty or "0.0.0.0" for all local addresses)
// and a port (0 lets the system pick a free one).
struct TSocketBinding {
    std::string IP;
    std::uint16_t Port = 0;
};

// A connection as accept(2) hands it over: its descriptor and the peer's address; on a TLS
// listener also its channel, once the handshake room has run the handshake.
struct TAcceptedSocket {
    fs::UniqueFd Handle;
    std::string PeerAddress;
    std::uint16_t PeerPort = 0;
    std::unique_ptr<TTlsChannel> Tls; // last: the channel goes before its descriptor closes
};

} // namespace dualserv::tcp
