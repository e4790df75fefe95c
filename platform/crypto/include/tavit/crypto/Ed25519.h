// Ed25519 signatures (RFC 8032, pure form) over libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace tavit::platform::crypto {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// The 64-byte secret key (seed and public key). Its bytes are wiped when it goes; it is never printed.
class Ed25519SecretKey {
  public:
    static constexpr std::size_t kSize = 64;
    static constexpr std::size_t kSeedSize = 32;

    // Nothing when `bytes` is not 64 bytes long or its public half does not belong to its seed.
    static std::optional<Ed25519SecretKey> from_bytes(std::string_view bytes);
    static Ed25519SecretKey from_seed(std::string_view seed32);

    Ed25519SecretKey(const Ed25519SecretKey&);
    Ed25519SecretKey& operator=(const Ed25519SecretKey&);
    ~Ed25519SecretKey();

    Ed25519PublicKey public_key() const;
    Ed25519Signature sign(std::string_view message) const;
    // The raw 64 bytes, for writing the key to its file.
    std::string_view bytes() const;

  private:
    Ed25519SecretKey() = default;
    std::array<std::uint8_t, kSize> bytes_{};
};

struct Ed25519KeyPair {
    Ed25519SecretKey secret_key;
    Ed25519PublicKey public_key;
};

Ed25519KeyPair generate_ed25519_key_pair();

// A public key from its 64 hexadecimal digits, as deployment values and key files write it; nothing for any
// other text.
std::optional<Ed25519PublicKey> ed25519_public_key_from_hex(std::string_view hex);

// True only for a signature of exactly this message by the holder of `public_key`.
bool verify_ed25519(std::string_view message, const Ed25519Signature& signature,
                    const Ed25519PublicKey& public_key);

// The same check over a message that arrives piece by piece, so that a large one (an archive on disk) is
// never held whole: feed every piece in order, then ask once. It accepts what verify_ed25519 accepts for
// every key and signature a signer makes; a key or a signature point outside the curve's prime-order
// group, which no signer makes, is refused.
class Ed25519Verifier {
  public:
    Ed25519Verifier(const Ed25519Signature& signature, const Ed25519PublicKey& public_key);
    ~Ed25519Verifier();
    Ed25519Verifier(const Ed25519Verifier&) = delete;
    Ed25519Verifier& operator=(const Ed25519Verifier&) = delete;

    void update(std::string_view piece);
    // True only when the pieces so far, joined, are exactly the signed message.
    bool verify();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// verify_ed25519 over the bytes of `file`, read in blocks; false when the file cannot be read.
bool verify_ed25519_file(const std::filesystem::path& file, const Ed25519Signature& signature,
                         const Ed25519PublicKey& public_key);

}  // namespace tavit::platform::crypto
