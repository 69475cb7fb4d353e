#pragma once

#include <memory>
#include <openssl/types.h>
#include <optional>
#include <string>
#include <string_view>

namespace dualserv::tls {

// The TLS side of a server: its certificate chain and key, and what every connection it
// accepts may negotiate. TLS 1.2 and 1.3 only, no renegotiation; idle connections give their
// record buffers back; kernel TLS is asked for where the kernel offers it.
//
// Sessions resume with tickets that only this process can read. A connection may put a tag
// into the tickets it issues (SetResumptionTag); a later connection that resumes such a
// session reads it back (ResumedTag), which lets FTP tie a data connection to its control
// connection.
//
// One context serves any number of connections on any threads.
class TServerContext {
public:
    // Loads a PEM certificate (a chain: the server's first, then its issuers) and its PEM key.
    // Raises ETlsSetupError naming the file and the reason when either cannot be read or they
    // do not belong together.
    static std::shared_ptr<TServerContext> Load(const std::string& certificateFile,
                                                const std::string& keyFile);
    ~TServerContext();
    TServerContext(const TServerContext&) = delete;
    TServerContext& operator=(const TServerContext&) = delete;

    SSL_CTX* Native() const { return context_; }
    // A new server-side connection of this context, not yet bound to a socket; the caller owns
    // it (SSL_free).
    SSL* NewConnection() const;

    // The tag the session tickets of `connection` carry from now on.
    static void SetResumptionTag(SSL* connection, std::string_view tag);
    // When `connection` resumed a session whose ticket carries a tag: that tag.
    static std::optional<std::string> ResumedTag(SSL* connection);

private:
    explicit TServerContext(SSL_CTX* context) : context_(context) {}

    SSL_CTX* context_;
};

} // namespace dualserv::tls
