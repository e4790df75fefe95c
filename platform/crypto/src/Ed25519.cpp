/*
 * Makes, checks and uses Ed25519 keys through libsodium, and verifies signatures over a message in
 * memory, in pieces or in a file. Secret keys are all derived from a seed by from_seed, which also
 * initialises libsodium; importing 64 bytes and generating a pair both go through it.
 * Ed25519Verifier hashes the signature's first half and the public key when constructed, then each
 * piece in order, and verify ends that hash and does the curve arithmetic. The file check feeds
 * blocks to this same verifier.
 */
#include "tavit/crypto/Ed25519.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <sodium.h>

#include "Sodium.h"
#include "tavit/crypto/Hex.h"

namespace tavit::platform::crypto {

// The arrays are passed to libsodium as bare pointers, so a size that differed from its constants
// would read or write out of bounds.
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
    // The stored key is the seed followed by the public key. The seed halves are equal by
    // construction, so the derived public half decides; the comparison takes the same time
    // wherever the bytes differ.
    if (sodium_memcmp(key.bytes_.data(), bytesOf(bytes), kSize) != 0)
        return std::nullopt;
    return key;
}

Ed25519SecretKey Ed25519SecretKey::from_seed(std::string_view seed32) {
    detail::ensureSodium();
    // Checked before the call below, which takes only a pointer and reads 32 bytes whatever the
    // view's length.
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
    // A plain memset on memory about to go away may be optimised out; sodium_memzero is not. Each
    // copy of a key wipes its own bytes.
    sodium_memzero(bytes_.data(), bytes_.size());
}

Ed25519PublicKey Ed25519SecretKey::public_key() const {
    Ed25519PublicKey public_key{};
    crypto_sign_ed25519_sk_to_pk(public_key.data(), bytes_.data());
    return public_key;
}

Ed25519Signature Ed25519SecretKey::sign(std::string_view message) const {
    Ed25519Signature signature{};
    // No initialisation is needed here, since a key can only come from from_seed or from a copy.
    // The null argument skips the signature length, which is fixed at 64.
    crypto_sign_detached(signature.data(), nullptr, bytesOf(message), message.size(), bytes_.data());
    return signature;
}

// The view points into this key, so it must not be used after the key is destroyed.
std::string_view Ed25519SecretKey::bytes() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
}

Ed25519KeyPair generate_ed25519_key_pair() {
    detail::ensureSodium();
    std::array<char, Ed25519SecretKey::kSeedSize> seed{};
    randombytes_buf(seed.data(), seed.size());
    Ed25519SecretKey secret_key = Ed25519SecretKey::from_seed({seed.data(), seed.size()});
    // The key now holds its own copy of the seed, so the local one is wiped.
    sodium_memzero(seed.data(), seed.size());
    Ed25519PublicKey public_key = secret_key.public_key();
    // The secret key declares a copy constructor and no move, so this copies it; the local key is
    // wiped by its destructor.
    return {std::move(secret_key), public_key};
}

bool verify_ed25519(std::string_view message, const Ed25519Signature& signature,
                    const Ed25519PublicKey& public_key) {
    detail::ensureSodium();
    return crypto_sign_verify_detached(signature.data(), bytesOf(message), message.size(),
                                       public_key.data()) == 0;
}

// RFC 8032's verification, with the message hashed as it comes: SHA-512(R || A || M) reduced to k, and
// the signature holds when [S]B - [k]A encodes to R byte for byte.
struct Ed25519Verifier::State {
    // The first 32 bytes are R, the last 32 the scalar S.
    Ed25519Signature signature;
    Ed25519PublicKey publicKey;
    crypto_hash_sha512_state hash;
};

Ed25519Verifier::Ed25519Verifier(const Ed25519Signature& signature, const Ed25519PublicKey& public_key)
    : state_(std::make_unique<State>()) {
    detail::ensureSodium();
    state_->signature = signature;
    state_->publicKey = public_key;
    crypto_hash_sha512_init(&state_->hash);
    // Only R enters the hash, ahead of the key and the message; this order is part of the
    // signature scheme, so pieces may follow only after it.
    crypto_hash_sha512_update(&state_->hash, signature.data(), 32);
    crypto_hash_sha512_update(&state_->hash, public_key.data(), public_key.size());
}

Ed25519Verifier::~Ed25519Verifier() {
    sodium_memzero(state_.get(), sizeof(State));
}

void Ed25519Verifier::update(std::string_view piece) {
    crypto_hash_sha512_update(&state_->hash, bytesOf(piece), piece.size());
}

bool Ed25519Verifier::verify() {
    // The order of the group, little-endian: S must be below it (no second encoding of one signature).
    static constexpr std::array<std::uint8_t, 32> kOrder{
        0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    const std::uint8_t* r = state_->signature.data();
    const std::uint8_t* s = state_->signature.data() + 32;
    bool below = false;
    // Compares from the most significant byte down, and the first difference decides: a top byte
    // of 0x0f against 0x10 is below at once. An S equal to the order never differs, so it stays
    // refused.
    for (int i = 31; i >= 0; --i) {
        if (s[i] != kOrder[i]) {
            below = s[i] < kOrder[i];
            break;
        }
    }
    if (!below || crypto_core_ed25519_is_valid_point(r) != 1 ||
        crypto_core_ed25519_is_valid_point(state_->publicKey.data()) != 1)
        return false;
    std::array<std::uint8_t, crypto_hash_sha512_BYTES> digest{};
    // This ends the running hash, so no update or second verify may follow on this verifier.
    crypto_hash_sha512_final(&state_->hash, digest.data());
    std::array<std::uint8_t, crypto_core_ed25519_SCALARBYTES> k{};
    // Brings the 64-byte digest down to a 32-byte scalar modulo the group order.
    crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
    std::array<std::uint8_t, crypto_core_ed25519_BYTES> sB{};
    std::array<std::uint8_t, crypto_core_ed25519_BYTES> kA{};
    std::array<std::uint8_t, crypto_core_ed25519_BYTES> expected{};
    // The noclamp forms use S and k as they are; clamping would change their bits and break the
    // equation.
    if (crypto_scalarmult_ed25519_base_noclamp(sB.data(), s) != 0 ||
        crypto_scalarmult_ed25519_noclamp(kA.data(), k.data(), state_->publicKey.data()) != 0 ||
        crypto_core_ed25519_sub(expected.data(), sB.data(), kA.data()) != 0)
        return false;
    return sodium_memcmp(expected.data(), r, expected.size()) == 0;
}

bool verify_ed25519_file(const std::filesystem::path& file, const Ed25519Signature& signature,
                         const Ed25519PublicKey& public_key) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    Ed25519Verifier verifier(signature, public_key);
    std::vector<char> block(256 * 1024);
    bool read_whole = false;
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // Zero means the end of the file. An error leaves this false, so a file read only in
            // part is refused whatever its first blocks hold.
            read_whole = got == 0;
            break;
        }
        verifier.update(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
    ::close(fd);
    return read_whole && verifier.verify();
}

std::optional<Ed25519PublicKey> ed25519_public_key_from_hex(std::string_view hex) {
    const std::optional<std::string> bytes = from_hex(hex);
    Ed25519PublicKey key{};
    // The text must be exactly 64 digits: 62 valid ones decode to 31 bytes and give nothing.
    if (!bytes || bytes->size() != key.size())
        return std::nullopt;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

}  // namespace tavit::platform::crypto
