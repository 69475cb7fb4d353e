#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

// A blocking TLS client over loopback that trusts any certificate; each of its writes is one
// TLS record (up to 16 KiB). Reads give up after five seconds.
class TlsLoopbackClient {
public:
    explicit TlsLoopbackClient(std::uint16_t port)
        : context_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free),
          socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        timeval timeout{5, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            throw std::runtime_error("connect failed");
        }
        connection_.reset(SSL_new(context_.get()));
        SSL_set_fd(connection_.get(), socket_);
        if (SSL_connect(connection_.get()) != 1) {
            throw std::runtime_error("handshake failed");
        }
    }
    ~TlsLoopbackClient() {
        connection_.reset();
        ::close(socket_);
    }
    TlsLoopbackClient(const TlsLoopbackClient&) = delete;
    TlsLoopbackClient& operator=(const TlsLoopbackClient&) = delete;

    void SendRecord(const std::string& data) {
        ASSERT_EQ(SSL_write(connection_.get(), data.data(), static_cast<int>(data.size())),
                  static_cast<int>(data.size()));
    }

    // Up to and including the next LF; less when the connection ends or the time-out passes.
    std::string ReceiveLine() {
        std::string line;
        char byte;
        while (!line.ends_with('\n') && SSL_read(connection_.get(), &byte, 1) == 1) {
            line.push_back(byte);
        }
        return line;
    }

    // True when the server ended the connection, with or without close_notify, within the
    // time-out; false when data came or the time-out passed.
    bool ClosedByServer() {
        char byte;
        const int result = SSL_read(connection_.get(), &byte, 1);
        return result <= 0 && SSL_get_error(connection_.get(), result) != SSL_ERROR_WANT_READ;
    }

private:
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context_;
    std::unique_ptr<SSL, void (*)(SSL*)> connection_{nullptr, SSL_free};
    int socket_;
};
