/*
 * Keeps the random values that tie one authorization together: the state parameter, drawn on first
 * use and then repeated, and the PKCE code verifier, from which the challenge is computed. Both
 * are drawn from the random source passed in, or from the system's when none is, and a source that
 * fails becomes a prerequisiteFailed result. generateCodeVerifier has to succeed before
 * codeChallenge returns a value.
 */
#include "tavit/addin/oauth2/OAuth2ContextStore.h"

#include <array>

#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/base64/Base64.h"
#include "tavit/crypto/Sha256.h"
#include "tavit/system/Random.h"

namespace tavit::addin::oauth2 {

OAuth2ContextStore::OAuth2ContextStore(RandomSource random)
    : random_(random ? std::move(random) : RandomSource(platform::system::fill_random)) {}

OAuth2Result<std::string> OAuth2ContextStore::state() {
    if (state_.empty()) {
        // 128 bits from the system's random source: a value nobody can guess binds the redirect to this
        // authorization (cross-site request forgery, RFC 6749 10.12 and 10.10).
        std::array<unsigned char, 16> bytes{};
        if (!random_(bytes)) {
            return platform::fail(OAuth2Error::prerequisiteFailed("No random bytes for the state parameter"));
        }
        state_ = platform::base64::encode_url({bytes.begin(), bytes.end()});
    }
    return state_;
}

OAuth2Result<void> OAuth2ContextStore::generateCodeVerifier() {
    std::array<unsigned char, 32> bytes{};
    if (!random_(bytes)) {
        return platform::fail(OAuth2Error::prerequisiteFailed("No random bytes for the PKCE code verifier"));
    }
    // Replaces an earlier verifier, so a challenge computed before no longer matches.
    codeVerifier_ = platform::base64::encode_url({bytes.begin(), bytes.end()});
    return {};
}

std::optional<std::string> OAuth2ContextStore::codeChallenge() const {
    if (!codeVerifier_) {
        return std::nullopt;
    }
    // Hashes the encoded text, not the raw 32 bytes, because the server hashes the verifier string
    // it receives.
    const platform::crypto::Sha256Digest digest = platform::crypto::sha256(*codeVerifier_);
    return platform::base64::encode_url({digest.begin(), digest.end()});
}

}  // namespace tavit::addin::oauth2
