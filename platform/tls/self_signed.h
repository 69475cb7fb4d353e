#pragma once

#include <string>

namespace dualserv::tls {

// A certificate that vouches for itself, with its key, both as PEM text.
struct TSelfSigned {
    std::string CertificatePem;
    std::string KeyPem;
};

// A new P-256 key and a certificate for `hostName` (a DNS name or an IP address, which goes
// into the subject's common name and the subject alternative name), valid from now for
// `validDays`. Clients trust it once told to (curl --cacert, a browser's exception). Raises
// ETlsError when OpenSSL fails.
TSelfSigned MakeSelfSignedCertificate(const std::string& hostName, int validDays);

} // namespace dualserv::tls
