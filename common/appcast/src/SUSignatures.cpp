/*
 * Decodes up to two optional base64 signatures, keeping each given text as it stands beside its
 * decoded bytes and a status, so that an absent signature can be told from one that does not
 * decode.
 */
#include "tavit/common/appcast/SUSignatures.h"

#include "TextRules.h"
#include "tavit/base64/Base64.h"

namespace tavit::common::appcast {

namespace {

constexpr std::size_t kEd25519SignatureLength = 64;

std::optional<SUSignatures::Bytes> decode(const std::string& text) {
    // Already well-formed text is decoded from a view of itself, without a copy.
    if (const auto trimmed = trimmedInPlace(text)) {
        return platform::base64::decode(*trimmed);
    }
    return platform::base64::decode(trimWhitespaceAndNewlines(text));
}

}  // namespace

SUSignatures::SUSignatures(const std::optional<std::string>& ed, const std::optional<std::string>& dsa) {
    if (ed) {
        ed25519_ = *ed;
        auto bytes = decode(*ed);
        // Valid base64 of another length is also invalid; the DSA branch has no length rule.
        if (bytes && bytes->size() == kEd25519SignatureLength) {
            ed25519Signature_ = std::move(bytes);
            ed25519SignatureStatus_ = SUSigningInputStatus::present;
        } else {
            ed25519SignatureStatus_ = SUSigningInputStatus::invalid;
        }
    }
    if (dsa) {
        dsa_ = *dsa;
        dsaSignature_ = decode(*dsa);
        dsaSignatureStatus_ = dsaSignature_ ? SUSigningInputStatus::present : SUSigningInputStatus::invalid;
    }
}

}  // namespace tavit::common::appcast
