#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <openssl/types.h>
#include <string>

// The TLS side of one connected socket: an OpenSSL connection working straight on the socket's
// non-blocking descriptor (a socket BIO, so that kernel TLS and SSL_sendfile can be used and no
// record is copied through memory buffers). Every call returns at once; a step that has to wait
// says for what, and the socket arms that readiness.
class TSocketTls {
public:
    enum class TStep {
        Done,      // the call moved what it could
        WantRead,  // call again once the socket is readable
        WantWrite, // call again once the socket is writable
        Closed,    // the peer ended TLS (close_notify, or its close without one)
        Failed,    // a protocol or socket error; FailureReason tells why
    };
    enum class TPhase {
        WaitingForPlainOutput, // bytes queued before TLS was started still leave in the clear
        Handshaking,
        Open,
        Failed,
    };

    // Takes Connection (SSL_free at the end) and binds it to Handle as the server side.
    TSocketTls(SSL* Connection, int Handle);
    ~TSocketTls();
    TSocketTls(const TSocketTls&) = delete;
    TSocketTls& operator=(const TSocketTls&) = delete;

    SSL* Native() const { return Ssl; }
    TPhase Phase() const { return FPhase; }
    void BeginHandshake() { FPhase = TPhase::Handshaking; }
    const std::string& FailureReason() const { return FFailureReason; }

    TStep Handshake();
    // Plaintext in and out. Count is what moved; a partial write is retried with the same bytes.
    TStep Read(void* Buffer, std::size_t Length, std::size_t& Count);
    TStep Write(const void* Data, std::size_t Length, std::size_t& Count);
    // Plaintext bytes OpenSSL holds already: the descriptor will not report them as readable.
    bool HasPendingPlaintext() const;

    // Kernel TLS sends: files go out with SSL_sendfile, without passing through user memory.
    bool KernelSends() const;
    TStep SendFile(int FileFd, std::int64_t Offset, std::size_t Length, std::size_t& Count);
    // Without kernel TLS a file range is read into this buffer and written from it.
    std::unique_ptr<char[]> FileBuffer;
    std::size_t FilePos = 0; // written part of FileBuffer
    std::size_t FileEnd = 0; // filled part of FileBuffer

    // Sends close_notify once, best effort; WantWrite when the socket has no room yet.
    TStep SendCloseNotify();

private:
    TStep Outcome(int Result);

    SSL* Ssl;
    TPhase FPhase = TPhase::WaitingForPlainOutput;
    std::string FFailureReason;
    bool CloseNotifySent = false;
};
