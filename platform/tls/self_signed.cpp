/*
 * Builds a P-256 key and an X.509 certificate signed with that same key, and returns both as PEM
 * text. The certificate is filled in field by field, signed once complete and then written to
 * memory BIOs. Each OpenSSL object belongs to a unique_ptr, so when Check throws at a failed step,
 * whatever was made before it is freed.
 */
#include "platform/tls/self_signed.h"

#include "platform/tls/tls_errors.h"

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace dualserv::tls {

namespace {

// Makes an OpenSSL free function part of the deleter's type, so the smart pointers need not store
// a function pointer.
template <auto Free> struct TFreer {
    template <typename T> void operator()(T* object) const { Free(object); }
};
using TKey = std::unique_ptr<EVP_PKEY, TFreer<EVP_PKEY_free>>;
using TCertificate = std::unique_ptr<X509, TFreer<X509_free>>;
using TMemory = std::unique_ptr<BIO, TFreer<BIO_free>>;
using TExtension = std::unique_ptr<X509_EXTENSION, TFreer<X509_EXTENSION_free>>;
using TNumber = std::unique_ptr<BIGNUM, TFreer<BN_free>>;

constexpr long kSecondsPerDay = 24L * 60 * 60;
constexpr int kSerialBytes = 16;

void Check(bool done, const char* step) {
    if (!done) {
        throw ETlsError(std::string("cannot make a certificate (") + step +
                        "): " + TakeOpenSslErrors());
    }
}

bool IsIpAddress(const std::string& host) {
    // The 16 bytes of an in6_addr also hold an IPv4 result; only the success of the parse matters.
    in6_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

void AddExtension(X509* certificate, int id, const std::string& value) {
    X509V3_CTX context;
    // The certificate is passed as both issuer and subject, so the key identifier extensions are
    // derived from its own contents.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    TExtension extension(X509V3_EXT_conf_nid(nullptr, &context, id, value.c_str()));
    // X509_add_ext stores a copy, so the extension made here is still freed by its owner.
    Check(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

void SetRandomSerial(X509* certificate) {
    unsigned char bytes[kSerialBytes];
    Check(RAND_bytes(bytes, sizeof bytes) == 1, "serial");
    // Clearing the top bit turns 0x9c into 0x1c, for example; 127 random bits remain and the DER
    // integer needs no extra leading zero byte.
    bytes[0] &= 0x7f; // a serial number is positive
    TNumber number(BN_bin2bn(bytes, sizeof bytes, nullptr));
    Check(number != nullptr &&
              BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate)) != nullptr,
          "serial");
}

std::string PemText(BIO* memory) {
    // The pointer leads into the BIO's own buffer, which has no terminating NUL, so the text is
    // copied by length while the BIO lives.
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

} // namespace

TSelfSigned MakeSelfSignedCertificate(const std::string& hostName, int validDays) {
    TKey key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key");
    TCertificate certificate(X509_new());
    Check(certificate != nullptr, "certificate");
    X509* native = certificate.get();
    Check(X509_set_version(native, X509_VERSION_3) == 1, "version");
    SetRandomSerial(native);
    // Offsets are seconds from now: 365 days give 365 * 86400 = 31536000.
    Check(X509_gmtime_adj(X509_getm_notBefore(native), 0) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(native), validDays * kSecondsPerDay) != nullptr,
          "validity");
    // Points into the certificate, which keeps ownership, so it is not freed here.
    X509_NAME* name = X509_get_subject_name(native);
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(hostName.c_str()), -1,
                                     -1, 0) == 1,
          "name");
    Check(X509_set_issuer_name(native, name) == 1, "issuer");
    // Must precede the extensions, as "hash" below is computed from this public key.
    Check(X509_set_pubkey(native, key.get()) == 1, "public key");
    AddExtension(native, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(native, NID_subject_key_identifier, "hash");
    // Refers to the issuer's key identifier, here the one just added, hence the order.
    AddExtension(native, NID_authority_key_identifier, "keyid:always");
    // "localhost" becomes "DNS:localhost"; a numeric address gets "IP:", because clients match the
    // two kinds separately.
    AddExtension(native, NID_subject_alt_name, (IsIpAddress(hostName) ? "IP:" : "DNS:") + hostName);
    // Comes after every field and extension, since the signature covers them all; success returns
    // the signature's size, not 1.
    Check(X509_sign(native, key.get(), EVP_sha256()) > 0, "signature");

    TMemory certificatePem(BIO_new(BIO_s_mem()));
    TMemory keyPem(BIO_new(BIO_s_mem()));
    Check(certificatePem != nullptr && keyPem != nullptr, "output");
    Check(PEM_write_bio_X509(certificatePem.get(), native) == 1, "certificate output");
    // Without a cipher or passphrase the key is written unencrypted.
    Check(PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                   nullptr) == 1,
          "key output");
    return {PemText(certificatePem.get()), PemText(keyPem.get())};
}

} // namespace dualserv::tls
