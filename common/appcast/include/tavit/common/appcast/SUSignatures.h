// The signatures an enclosure or a release-notes link carries, decoded from their Base64 texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavit::common::appcast {

enum class SUSigningInputStatus : std::uint8_t { absent = 0, invalid = 1, present = 2 };

constexpr std::optional<SUSigningInputStatus> signingInputStatusFromRaw(std::uint8_t raw) {
    if (raw > 2) {
        return std::nullopt;
    }
    return static_cast<SUSigningInputStatus>(raw);
}

class SUSignatures {
  public:
    using Bytes = std::vector<std::uint8_t>;

    // An EdDSA text is present only when it decodes to exactly 64 bytes; a DSA text when it decodes at all.
    SUSignatures(const std::optional<std::string>& ed, const std::optional<std::string>& dsa);
    explicit SUSignatures(const std::string& ed) : SUSignatures(ed, std::nullopt) {}

    // The texts as given, untrimmed; empty when none was given.
    const std::string& ed25519() const { return ed25519_; }
    const std::optional<Bytes>& ed25519Signature() const { return ed25519Signature_; }
    SUSigningInputStatus ed25519SignatureStatus() const { return ed25519SignatureStatus_; }
    const std::string& dsa() const { return dsa_; }
    const std::optional<Bytes>& dsaSignature() const { return dsaSignature_; }
    SUSigningInputStatus dsaSignatureStatus() const { return dsaSignatureStatus_; }

    bool operator==(const SUSignatures&) const = default;

  private:
    std::string ed25519_;
    std::optional<Bytes> ed25519Signature_;
    SUSigningInputStatus ed25519SignatureStatus_ = SUSigningInputStatus::absent;
    std::string dsa_;
    std::optional<Bytes> dsaSignature_;
    SUSigningInputStatus dsaSignatureStatus_ = SUSigningInputStatus::absent;
};

}  // namespace tavit::common::appcast
