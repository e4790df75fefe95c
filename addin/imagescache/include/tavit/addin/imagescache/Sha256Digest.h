// SHA-256 digests as the add-in writes them: lower-case hexadecimal, two digits per byte, no separator.
// Cached picture names and update digests both use this form.
#pragma once

#include <string>
#include <string_view>

#include "tavit/crypto/Sha256.h"

namespace tavit::addin::imagescache {

std::string hexString(const platform::crypto::Sha256Digest& digest);

// The digest of the text's UTF-8 bytes.
std::string sha256HexDigest(std::string_view text);

}  // namespace tavit::addin::imagescache
