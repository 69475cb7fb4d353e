#pragma once

// A blocking loopback connection for TLS engine tests: plain at first, then the client side of
// TLS on request (OpenSSL), with FTP reply reading on top. Every wait is bounded by socket
// timeouts. Header-only; include as "support/tls_test_connection.h".

#include "support/ftp_test_client.h"

#include <memory>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace ftptest {

// A client context that trusts one certificate file; TLS 1.2 at least unless asked otherwise.
class TlsClientContext {
public:
    explicit TlsClientContext(const std::string& TrustedCertificate,
                              int MaxVersion = TLS1_3_VERSION)
        : Ctx(SSL_CTX_new(TLS_client_method())) {
        SSL_CTX_load_verify_locations(Ctx, TrustedCertificate.c_str(), nullptr);
        SSL_CTX_set_verify(Ctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_max_proto_version(Ctx, MaxVersion);
    }
    ~TlsClientContext() { SSL_CTX_free(Ctx); }
    TlsClientContext(const TlsClientContext&) = delete;
    TlsClientContext& operator=(const TlsClientContext&) = delete;
    SSL_CTX* Get() const { return Ctx; }

private:
    SSL_CTX* Ctx;
};

class TlsTestConnection {
public:
    explicit TlsTestConnection(std::uint16_t Port, const char* FromAddress = nullptr)
        : Fd(ConnectTo("127.0.0.1", Port, FromAddress)) {
        timeval Wait{static_cast<time_t>(DefaultTimeout.count() / 1000), 0};
        ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Wait, sizeof(Wait));
        ::setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &Wait, sizeof(Wait));
    }
    ~TlsTestConnection() {
        if (Ssl != nullptr) {
            // Marked as ended, so that freeing it leaves the session it resumed resumable.
            SSL_set_shutdown(Ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
            SSL_free(Ssl);
        }
        ::close(Fd);
    }
    TlsTestConnection(const TlsTestConnection&) = delete;
    TlsTestConnection& operator=(const TlsTestConnection&) = delete;

    // The client side of TLS from now on; resumes Resume when given. False when it fails.
    bool Handshake(const TlsClientContext& Context, SSL_SESSION* Resume = nullptr) {
        Ssl = SSL_new(Context.Get());
        SSL_set_fd(Ssl, Fd);
        SSL_set1_host(Ssl, "127.0.0.1");
        if (Resume != nullptr)
            SSL_set_session(Ssl, Resume);
        const bool Done = SSL_connect(Ssl) == 1;
        ERR_clear_error();
        return Done;
    }
    // The session to resume on a data connection (SSL_SESSION_free it).
    SSL_SESSION* Session() const { return SSL_get1_session(Ssl); }
    bool Resumed() const { return SSL_session_reused(Ssl) == 1; }
    // The peer ended TLS with close_notify, not just by closing the connection.
    bool CloseNotifyReceived() const { return CloseNotify; }

    void SendRaw(std::string_view Bytes) {
        while (!Bytes.empty()) {
            const int Count =
                Ssl != nullptr
                    ? SSL_write(Ssl, Bytes.data(), static_cast<int>(Bytes.size()))
                    : static_cast<int>(::send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL));
            if (Count <= 0)
                throw TestClientError("send failed");
            Bytes.remove_prefix(static_cast<std::size_t>(Count));
        }
    }
    // What arrives in one read; empty once the peer has closed (with or without close_notify).
    std::string ReadSome() {
        char Buffer[16384];
        const int Count = Ssl != nullptr ? SSL_read(Ssl, Buffer, sizeof(Buffer))
                                         : static_cast<int>(::recv(Fd, Buffer, sizeof(Buffer), 0));
        if (Count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            throw TestClientError("read timeout");
        if (Count == 0 && Ssl != nullptr && SSL_get_error(Ssl, Count) == SSL_ERROR_ZERO_RETURN)
            CloseNotify = true;
        ERR_clear_error();
        return Count > 0 ? std::string(Buffer, static_cast<std::size_t>(Count)) : std::string();
    }
    std::string ReadAll() {
        std::string Bytes;
        for (std::string Piece = ReadSome(); !Piece.empty(); Piece = ReadSome())
            Bytes += Piece;
        return Bytes;
    }
    // Ends TLS with close_notify, then the TCP connection's sending side.
    void Finish() {
        if (Ssl != nullptr)
            SSL_shutdown(Ssl);
        ::shutdown(Fd, SHUT_WR);
    }

    std::string ReadLine() {
        for (;;) {
            if (auto End = Pending.find("\r\n"); End != std::string::npos) {
                std::string Line = Pending.substr(0, End);
                Pending.erase(0, End + 2);
                return Line;
            }
            std::string Piece = ReadSome();
            if (Piece.empty())
                throw TestClientError("closed; pending: '" + Pending + "'");
            Pending += Piece;
        }
    }
    // A whole reply; the lines of a multi-line reply joined by CR LF.
    std::string ReadReply() {
        std::string Reply = ReadLine();
        if (Reply.size() < 4 || Reply[3] != '-')
            return Reply;
        for (std::string Line = ReadLine();; Line = ReadLine()) {
            Reply += "\r\n" + Line;
            if (Line.compare(0, 4, Reply.substr(0, 3) + " ") == 0)
                return Reply;
        }
    }
    std::string Command(std::string_view Line) {
        SendRaw(std::string(Line) + "\r\n");
        return ReadReply();
    }
    // True when the server closes the connection with nothing more to read.
    bool WaitClosed() {
        try {
            return Pending.empty() && ReadSome().empty();
        } catch (const TestClientError&) {
            return false;
        }
    }

private:
    int Fd;
    SSL* Ssl = nullptr;
    bool CloseNotify = false;
    std::string Pending;
};

} // namespace ftptest
