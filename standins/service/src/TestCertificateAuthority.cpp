/*
 * Creates a certificate authority in memory with OpenSSL and issues server certificates from it,
 * all on P-256 keys. The constructor builds a self-signed root; issuing makes a fresh key, names
 * the root as issuer and signs with the root's key. Both paths use the same helpers and sign last,
 * since the signature covers the fields and extensions set before it. A client that trusts the
 * root's PEM file can then verify the issued certificates. OpenSSL failures surface as
 * `std::runtime_error`.
 */
#include "tavit/standins/service/TestCertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace tavit::standins::service {

namespace {

using CertificatePtr = std::unique_ptr<X509, OpenSslDeleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter>;

constexpr long kHour = 60 * 60;
// Seconds added to the current time: 30 * 24 * 3600 = 2,592,000, which still fits a 32-bit `long`.
constexpr long kValidity = 30 * 24 * kHour;

// Reports the oldest error in OpenSSL's per-thread queue, then empties the queue so that leftovers
// are not blamed for a later failure.
[[noreturn]] void fail(const std::string& what) {
    char reason[256] = "unknown error";
    if (const unsigned long code = ERR_get_error(); code != 0) {
        ERR_error_string_n(code, reason, sizeof reason);
    }
    ERR_clear_error();
    throw std::runtime_error("test certificate authority: " + what + ": " + reason);
}

KeyPtr makeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) {
        fail("EVP_EC_gen");
    }
    return key;
}

// `value` uses OpenSSL's configuration syntax. The context supplies what some values are computed
// from: `hash` reads the subject's public key and `keyid:always` the issuer's key identifier, so
// both must be in place before the call.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) {
        fail("extension " + value);
    }
    // `X509_add_ext` stores a copy, at the end because of the -1, so the extension is freed here
    // whether or not adding it worked.
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    if (added != 1) {
        fail("X509_add_ext");
    }
}

// The fields every certificate here shares; the issuer's name is set by the caller.
CertificatePtr makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, long serial) {
    CertificatePtr certificate(X509_new());
    // The chain stops at the first failure. Extensions need version 3, and validity starts an hour
    // in the past so that a verifier whose clock runs slightly behind still accepts the
    // certificate. The certificate takes its own reference to the key, which leaves the caller's
    // ownership as it was.
    if (!certificate || X509_set_version(certificate.get(), X509_VERSION_3) != 1 ||
        ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -kHour) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidity) == nullptr ||
        X509_set_pubkey(certificate.get(), subjectKey) != 1 ||
        X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                   0) != 1) {
        fail("certificate fields");
    }
    return certificate;
}

std::string pem(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) {
        fail("PEM_write_bio_X509");
    }
    char* data = nullptr;
    // The BIO still owns `data`, so the bytes are copied into the string before it is freed on
    // return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

void OpenSslDeleter::operator()(X509* certificate) const {
    X509_free(certificate);
}

void OpenSslDeleter::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

ServerCertificate::ServerCertificate(CertificatePtr certificate, KeyPtr privateKey)
    : certificate_(std::move(certificate)), privateKey_(std::move(privateKey)) {}

std::string ServerCertificate::certificatePem() const {
    return pem(certificate_.get());
}

TestCertificateAuthority::TestCertificateAuthority(std::string name)
    : name_(std::move(name)), key_(makeKey()) {
    certificate_ = makeCertificate(key_.get(), name_, 1);
    X509* self = certificate_.get();
    // Using its own subject as issuer makes this certificate a root.
    if (X509_set_issuer_name(self, X509_get_subject_name(self)) != 1) {
        fail("X509_set_issuer_name");
    }
    // `pathlen:0` lets the root sign server certificates but allows no further authority below it.
    addExtension(self, self, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(self, self, NID_key_usage, "critical,keyCertSign,cRLSign");
    // This must precede the authority identifier: the certificate is its own issuer, so the next
    // call reads the identifier added here.
    addExtension(self, self, NID_subject_key_identifier, "hash");
    addExtension(self, self, NID_authority_key_identifier, "keyid:always");
    // `X509_sign` returns the signature's size, so failure is zero, unlike the calls compared with
    // 1.
    if (X509_sign(self, key_.get(), EVP_sha256()) == 0) {
        fail("X509_sign");
    }
}

std::string TestCertificateAuthority::certificatePem() const {
    return pem(certificate_.get());
}

void TestCertificateAuthority::writeCertificate(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << certificatePem();
    // Flushing pushes buffered bytes out before the check, so a failed write is caught as well as
    // a file that did not open.
    if (!out.flush()) {
        throw std::runtime_error("test certificate authority: cannot write " + file.string());
    }
}

ServerCertificate TestCertificateAuthority::issue(const std::vector<std::string>& dnsNames,
                                                  const std::vector<std::string>& ipAddresses) const {
    KeyPtr key = makeKey();
    // At least one name or address is required: with both lists empty, `at` throws
    // `std::out_of_range`.
    const std::string commonName = dnsNames.empty() ? ipAddresses.at(0) : dnsNames.front();
    CertificatePtr certificate = makeCertificate(key.get(), commonName, nextSerial_++);
    if (X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate_.get())) != 1) {
        fail("X509_set_issuer_name");
    }
    std::string alternativeNames;
    for (const auto& name : dnsNames) {
        // Names `a` and `b` give `DNS:a,DNS:b`. The first address below gets its comma only if
        // names came before it. Addresses need the `IP` type because verifiers do not match them
        // against DNS entries.
        alternativeNames += (alternativeNames.empty() ? "DNS:" : ",DNS:") + name;
    }
    for (const auto& address : ipAddresses) {
        alternativeNames += (alternativeNames.empty() ? "IP:" : ",IP:") + address;
    }
    X509* issuer = certificate_.get();
    addExtension(certificate.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), issuer, NID_key_usage, "critical,digitalSignature");
    addExtension(certificate.get(), issuer, NID_ext_key_usage, "serverAuth");
    addExtension(certificate.get(), issuer, NID_subject_key_identifier, "hash");
    addExtension(certificate.get(), issuer, NID_authority_key_identifier, "keyid:always");
    addExtension(certificate.get(), issuer, NID_subject_alt_name, alternativeNames);
    // Signed with the authority's `key_`, not with the new `key`, whose public half the
    // certificate carries.
    if (X509_sign(certificate.get(), key_.get(), EVP_sha256()) == 0) {
        fail("X509_sign");
    }
    return ServerCertificate(std::move(certificate), std::move(key));
}

}  // namespace tavit::standins::service
