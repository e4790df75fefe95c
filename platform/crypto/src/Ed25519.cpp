#include "tavit/crypto/Ed25519.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <sodium.h>

#include "Sodium.h"
#include "tavit/crypto/Hex.h"

namespace tavit::platform::crypto {

static_assert(Ed25519SecretKey::kSize == crypto_sign_SECRETKEYBYTES);
static_assert(Ed25519SecretKey::kSeedSize == crypto_sign_SEEDBYTES);
static_assert(std::tuple_size_v<Ed25519PublicKey> == crypto_sign_PUBLICKEYBYTES);
static_assert(std::tuple_size_v<Ed25519Signature> == crypto_sign_BYTES);

namespace {

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::optional<Ed25519SecretKey> Ed25519SecretKey::from_bytes(std::string_view bytes) {
    if (bytes.size() != kSize)
        return std::nullopt;
    // A key whose public half was edited would sign with one key and claim another.
    Ed25519SecretKey key = from_seed(bytes.substr(0, kSeedSize));
    if (sodium_memcmp(key.bytes_.data(), bytesOf(bytes), kSize) != 0)
        return std::nullopt;
    return key;
}

Ed25519SecretKey Ed25519SecretKey::from_seed(std::string_view seed32) {
    detail::ensureSodium();
    if (seed32.size() != kSeedSize)
        throw std::invalid_argument("an Ed25519 seed has 32 bytes");
    Ed25519SecretKey key;
    Ed25519PublicKey public_key{};
    crypto_sign_seed_keypair(public_key.data(), key.bytes_.data(), bytesOf(seed32));
    return key;
}

Ed25519SecretKey::Ed25519SecretKey(const Ed25519SecretKey&) = default;
Ed25519SecretKey& Ed25519SecretKey::operator=(const Ed25519SecretKey&) = default;

Ed25519SecretKey::~Ed25519SecretKey() {
    sodium_memzero(bytes_.data(), bytes_.size());
}

Ed25519PublicKey Ed25519SecretKey::public_key() const {
    Ed25519PublicKey public_key{};
    crypto_sign_ed25519_sk_to_pk(public_key.data(), bytes_.data());
    return public_key;
}

Ed25519Signature Ed25519SecretKey::sign(std::string_view message) const {
    Ed25519Signature signature{};
    crypto_sign_detached(signature.data(), nullptr, bytesOf(message), message.size(), bytes_.data());
    return signature;
}

std::string_view Ed25519SecretKey::bytes() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
}

Ed25519KeyPair generate_ed25519_key_pair() {
    detail::ensureSodium();
    std::array<char, Ed25519SecretKey::kSeedSize> seed{};
    randombytes_buf(seed.data(), seed.size());
    Ed25519SecretKey secret_key = Ed25519SecretKey::from_seed({seed.data(), seed.size()});
    sodium_memzero(seed.data(), seed.size());
    Ed25519PublicKey public_key = secret_key.public_key();
    return {std::move(secret_key), public_key};
}

bool verify_ed25519(std::string_view message, const Ed25519Signature& signature,
                    const Ed25519PublicKey& public_key) {
    detail::ensureSodium();
    return crypto_sign_verify_detached(signature.data(), bytesOf(message), message.size(),
                                       public_key.data()) == 0;
}

std::optional<Ed25519PublicKey> ed25519_public_key_from_hex(std::string_view hex) {
    const std::optional<std::string> bytes = from_hex(hex);
    Ed25519PublicKey key{};
    if (!bytes || bytes->size() != key.size())
        return std::nullopt;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

}  // namespace tavit::platform::crypto
