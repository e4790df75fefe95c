// A certificate authority made in memory for tests and the demo: an EC P-256 key and a self-signed CA
// certificate that issues server certificates for loopback names. Keys never leave memory; only the CA's
// certificate is written out, for clients to trust.
#pragma once

#include <openssl/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavit::standins::service {

struct OpenSslDeleter {
    void operator()(X509* certificate) const;
    void operator()(EVP_PKEY* key) const;
};

// A server's certificate and private key (move-only).
class ServerCertificate {
  public:
    ServerCertificate(std::unique_ptr<X509, OpenSslDeleter> certificate,
                      std::unique_ptr<EVP_PKEY, OpenSslDeleter> privateKey);

    X509* certificate() const { return certificate_.get(); }
    EVP_PKEY* privateKey() const { return privateKey_.get(); }
    std::string certificatePem() const;

  private:
    std::unique_ptr<X509, OpenSslDeleter> certificate_;
    std::unique_ptr<EVP_PKEY, OpenSslDeleter> privateKey_;
};

class TestCertificateAuthority {
  public:
    // Valid from an hour ago for 30 days. Throws std::runtime_error when OpenSSL fails.
    explicit TestCertificateAuthority(std::string name = "Tavit Test CA");

    const std::string& name() const { return name_; }
    X509* certificate() const { return certificate_.get(); }
    std::string certificatePem() const;
    // Writes the CA certificate (PEM) for a client to trust.
    void writeCertificate(const std::filesystem::path& file) const;

    // A server certificate for these names and addresses, signed by this authority.
    ServerCertificate issue(const std::vector<std::string>& dnsNames = {"localhost"},
                            const std::vector<std::string>& ipAddresses = {"127.0.0.1", "::1"}) const;

  private:
    std::string name_;
    std::unique_ptr<EVP_PKEY, OpenSslDeleter> key_;
    std::unique_ptr<X509, OpenSslDeleter> certificate_;
    // Serial numbers count up from the CA's own, so that every certificate of one CA differs.
    mutable std::atomic<long> nextSerial_{2};
};

}  // namespace tavit::standins::service
