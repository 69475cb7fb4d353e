#include "platform/tcp/listener.h"

#include "platform/tcp/tcp_errors.h"
#include "platform/tcp/tcp_limits.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

namespace dualserv::tcp {

namespace {

void Check(int result) {
    if (result != 0) {
        throw ESocketError(errno);
    }
}

sockaddr_in AddressOf(const TSocketBinding& binding) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(binding.Port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!binding.IP.empty() && ::inet_pton(AF_INET, binding.IP.c_str(), &address.sin_addr) != 1) {
        throw ESocketError(EINVAL, "Invalid address: " + binding.IP);
    }
    return address;
}

// Dotted text, made by hand: inet_ntop formats through sprintf, once per connection.
std::string AddressText(const in_addr& address) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
    std::string text;
    text.reserve(INET_ADDRSTRLEN);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            text += '.';
        }
        text += std::to_string(bytes[i]);
    }
    return text;
}

void SetOption(int socket, int level, int name, int value = 1) {
    Check(::setsockopt(socket, level, name, &value, sizeof value));
}

} // namespace

Listener::Listener(const TSocketBinding& binding, const TListenOptions& options)
    : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      onAcceptPaused_(options.OnAcceptPaused) {
    if (!socket_.IsOpen()) {
        throw ESocketError(errno);
    }
    const sockaddr_in address = AddressOf(binding);
    SetOption(socket_.Get(), SOL_SOCKET, SO_REUSEADDR);
    // Accepted connections inherit these. A response head and its body may go out as separate
    // sends; without NODELAY Nagle would hold back the second until the first is acknowledged.
    SetOption(socket_.Get(), IPPROTO_TCP, TCP_NODELAY);
    // A sender that keeps little unsent data queued transmits its data itself, from its own
    // thread, as room appears; with a deep queue, the processor that takes the client's
    // acknowledgements sends the rest (over loopback, the client's own processor).
    SetOption(socket_.Get(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, kNotSentLowWater);
    if (options.Cork) {
        SetOption(socket_.Get(), IPPROTO_TCP, TCP_CORK);
    }
    if (options.DeferAccept) {
        // Until its client sends, a connection waits in the kernel; the thread that takes it
        // then finds the first bytes there instead of going to sleep in its first read.
        SetOption(socket_.Get(), IPPROTO_TCP, TCP_DEFER_ACCEPT, kDeferAcceptSeconds);
    }
    if (options.NonBlocking) {
        Check(::fcntl(socket_.Get(), F_SETFL, O_NONBLOCK));
    }
    Check(::bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
    Check(::listen(socket_.Get(), kListenBacklog));
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    Check(::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&bound), &length));
    local_ = {AddressText(bound.sin_addr), ntohs(bound.sin_port)};
}

void Listener::Stop() {
    stopping_ = true;
    // Wakes the blocked accept(2) calls; closing the descriptor under them would race.
    ::shutdown(socket_.Get(), SHUT_RDWR);
}

std::optional<TAcceptedSocket> Listener::Accept() {
    while (!stopping_) {
        if (std::optional<TAcceptedSocket> accepted = TryAccept()) {
            return accepted;
        }
    }
    return std::nullopt;
}

std::optional<TAcceptedSocket> Listener::TryAccept() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    fs::UniqueFd accepted(::accept4(socket_.Get(), reinterpret_cast<sockaddr*>(&peer), &length,
                                    SOCK_CLOEXEC | SOCK_NONBLOCK));
    const int error = errno;
    if (stopping_) {
        return std::nullopt;
    }
    if (accepted.IsOpen()) {
        if (exhausted_.load(std::memory_order_relaxed)) {
            exhausted_.store(false, std::memory_order_relaxed); // the episode is over
        }
        return TAcceptedSocket{std::move(accepted), AddressText(peer.sin_addr),
                               ntohs(peer.sin_port), nullptr};
    }
    if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        PauseForResources(error);
    }
    return std::nullopt;
}

void Listener::PauseForResources(int error) {
    if (!exhausted_.exchange(true) && onAcceptPaused_) {
        onAcceptPaused_(error);
    }
    // SECURITY: the connection stays in the backlog and accept(2) would fail again at once; a
    // pause keeps the thread from spinning while running connections end and free descriptors.
    std::this_thread::sleep_for(kAcceptPauseWhenExhausted);
}

} // namespace dualserv::tcp
