#pragma once

#include "platform/tcp/loopback_client.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/ssl.h>
#include <stdexcept>
#include <string>

// A blocking TLS client over loopback that trusts any certificate; each of its writes is one
// TLS record (up to 16 KiB). Reads give up after five seconds.
class TlsLoopbackClient {
public:
    explicit TlsLoopbackClient(std::uint16_t port)
        : context_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free), socket_(port) {
        connection_.reset(SSL_new(context_.get()));
        SSL_set_fd(connection_.get(), socket_.NativeHandle());
        if (SSL_connect(connection_.get()) != 1) {
            throw std::runtime_error("handshake failed");
        }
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
    LoopbackClient socket_;
    std::unique_ptr<SSL, void (*)(SSL*)> connection_{nullptr, SSL_free}; // before its socket
};
