#pragma once

#include <cstddef>
#include <memory>
#include <openssl/types.h>
#include <sys/types.h>

namespace dualserv::tls {
class TServerContext;
}

namespace dualserv::tcp {

// What a TLS call has to wait for before it is tried again.
enum class TTlsWait { None, Readable, Writable };

// One try of a TLS call on a non-blocking socket: the bytes it moved, or what it waits for.
struct TTlsStep {
    std::size_t Count = 0;
    TTlsWait Wait = TTlsWait::None;
};

// The server side of TLS on one connection's non-blocking socket. Each call tries once and says
// what it waits for; the connection waits, with its own deadlines, and tries again. The peer's
// end of the stream (close_notify, or a close without it) reads as zero bytes; a broken
// protocol raises ETlsFailed, a failing socket ESocketError. The socket stays the caller's.
class TTlsChannel {
public:
    TTlsChannel(const tls::TServerContext& context, int socket);
    ~TTlsChannel();
    TTlsChannel(const TTlsChannel&) = delete;
    TTlsChannel& operator=(const TTlsChannel&) = delete;

    bool Established() const { return established_; }
    // The handshake; EConnClosedGracefully when the client leaves in the middle of it.
    TTlsWait Handshake();
    TTlsStep Read(char* buffer, std::size_t size);
    TTlsStep Write(const char* data, std::size_t size);
    // Whether the kernel encrypts what is sent (kernel TLS), so that SendFile may be used.
    bool KernelSends() const { return kernelSends_; }
    // Up to `size` bytes of the file from `offset`, encrypted by the kernel; zero at its end.
    TTlsStep SendFile(int file, off_t offset, std::size_t size);
    // Whether OpenSSL holds received bytes, which will not make the socket readable again.
    bool HasPending() const;
    // Tells the peer the stream ends (close_notify), once; Writable while the socket has no room.
    TTlsWait SendCloseNotify();

private:
    // The step of a call that returned `result` without success; `error` is errno right after.
    TTlsStep Unfinished(int result, int error);

    std::unique_ptr<SSL, void (*)(SSL*)> connection_;
    bool established_ = false;
    bool kernelSends_ = false;
    bool finished_ = false; // failed, or close_notify sent: nothing more may be sent
};

} // namespace dualserv::tcp
