#include "platform/tls/server_context.h"

#include "platform/tls/tls_errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace dualserv::tls {

namespace {

// Sessions of one server are resumed only by connections of that server.
constexpr unsigned char kSessionIdContext[] = "dualserv";

void FreeTag(void*, void* tag, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<std::string*>(tag);
}

// Where a connection keeps the tag its tickets carry (a std::string it owns).
int TagIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeTag);
    return index;
}

int PutTagIntoTicket(SSL* connection, void*) {
    const auto* tag = static_cast<const std::string*>(SSL_get_ex_data(connection, TagIndex()));
    if (tag == nullptr) {
        return 1; // a resumed session keeps the tag of the ticket it came from
    }
    return SSL_SESSION_set1_ticket_appdata(SSL_get0_session(connection), tag->data(), tag->size());
}

// What OpenSSL does without a callback; the tag travels inside the decrypted session.
SSL_TICKET_RETURN UseTicket(SSL*, SSL_SESSION*, const unsigned char*, size_t,
                            SSL_TICKET_STATUS status, void*) {
    switch (status) {
    case SSL_TICKET_SUCCESS:
        return SSL_TICKET_RETURN_USE;
    case SSL_TICKET_SUCCESS_RENEW:
        return SSL_TICKET_RETURN_USE_RENEW;
    case SSL_TICKET_EMPTY:
    case SSL_TICKET_NO_DECRYPT:
        return SSL_TICKET_RETURN_IGNORE_RENEW;
    default:
        return SSL_TICKET_RETURN_ABORT;
    }
}

// A file that cannot be opened gets the system's reason, clearer than OpenSSL's.
void CheckReadable(const std::string& what, const std::string& file) {
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) {
        throw ETlsSetupError("cannot read the " + what + " " + file + ": " + std::strerror(errno));
    }
    std::fclose(stream);
}

// Asked for without the kernel's tls module, kernel TLS would cost every connection a failed
// TCP_ULP call, in which the kernel may try to load the module each time.
bool KernelTlsLoaded() {
    std::ifstream available("/proc/sys/net/ipv4/tcp_available_ulp");
    std::string name;
    while (available >> name) {
        if (name == "tls") {
            return true;
        }
    }
    return false;
}

// A server starts unattended: a key under a passphrase is refused instead of asked for.
int NoPassphrase(char*, int, int, void*) {
    return -1;
}

EVP_PKEY* ReadKey(const std::string& file) {
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    EVP_PKEY* key = stream ? PEM_read_PrivateKey(stream, nullptr, NoPassphrase, nullptr) : nullptr;
    if (stream != nullptr) {
        std::fclose(stream);
    }
    if (key == nullptr) {
        throw ETlsSetupError("cannot use the key " + file + ": " +
                             TakeOpenSslErrors("no PEM private key"));
    }
    return key;
}

} // namespace

std::shared_ptr<TServerContext> TServerContext::Load(const std::string& certificateFile,
                                                     const std::string& keyFile) {
    CheckReadable("certificate", certificateFile);
    CheckReadable("key", keyFile);
    ERR_clear_error();
    SSL_CTX* native = SSL_CTX_new(TLS_server_method());
    if (native == nullptr) {
        throw ETlsSetupError("cannot set up TLS: " + TakeOpenSslErrors());
    }
    std::shared_ptr<TServerContext> context(new TServerContext(native));
    if (SSL_CTX_use_certificate_chain_file(native, certificateFile.c_str()) != 1) {
        throw ETlsSetupError("cannot use the certificate " + certificateFile + ": " +
                             TakeOpenSslErrors());
    }
    const std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(ReadKey(keyFile), EVP_PKEY_free);
    if (SSL_CTX_use_PrivateKey(native, key.get()) != 1 || SSL_CTX_check_private_key(native) != 1) {
        ERR_clear_error();
        throw ETlsSetupError("the key " + keyFile + " does not belong to the certificate " +
                             certificateFile);
    }
    // SECURITY: TLS 1.0 and 1.1 are broken; renegotiation only ever served attacks.
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
#ifdef SSL_OP_ENABLE_KTLS
    if (KernelTlsLoaded()) {
        SSL_CTX_set_options(native, SSL_OP_ENABLE_KTLS);
    }
#endif
    // An idle connection keeps no record buffers; writes may stop part way on a full socket.
    SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                                 SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_session_id_context(native, kSessionIdContext, sizeof kSessionIdContext - 1);
    SSL_CTX_set_session_ticket_cb(native, PutTagIntoTicket, UseTicket, nullptr);
    return context;
}

TServerContext::~TServerContext() {
    SSL_CTX_free(context_);
}

SSL* TServerContext::NewConnection() const {
    SSL* connection = SSL_new(context_);
    if (connection == nullptr) {
        throw ETlsError("cannot start TLS: " + TakeOpenSslErrors());
    }
    return connection;
}

void TServerContext::SetResumptionTag(SSL* connection, std::string_view tag) {
    auto owned = std::make_unique<std::string>(tag);
    delete static_cast<std::string*>(SSL_get_ex_data(connection, TagIndex()));
    if (SSL_set_ex_data(connection, TagIndex(), owned.get()) != 1) {
        SSL_set_ex_data(connection, TagIndex(), nullptr);
        throw ETlsError("cannot tag a TLS session: " + TakeOpenSslErrors());
    }
    owned.release();
}

std::optional<std::string> TServerContext::ResumedTag(SSL* connection) {
    if (SSL_session_reused(connection) != 1) {
        return std::nullopt;
    }
    void* data = nullptr;
    std::size_t length = 0;
    if (SSL_SESSION_get0_ticket_appdata(SSL_get0_session(connection), &data, &length) != 1 ||
        length == 0) {
        return std::nullopt;
    }
    return std::string(static_cast<const char*>(data), length);
}

} // namespace dualserv::tls
