/*
 * Turns text, or an already computed SHA-256 digest, into hex.
 */
#include "tavit/addin/imagescache/Sha256Digest.h"

#include "tavit/crypto/Hex.h"

namespace tavit::addin::imagescache {

std::string hexString(const platform::crypto::Sha256Digest& digest) {
    // The explicit size matters: a digest may contain zero bytes and has no terminator.
    return platform::crypto::to_hex(
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string sha256HexDigest(std::string_view text) {
    return hexString(platform::crypto::sha256(text));
}

}  // namespace tavit::addin::imagescache
