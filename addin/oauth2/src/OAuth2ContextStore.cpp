#include "tavit/addin/oauth2/OAuth2ContextStore.h"

#include <array>
#include <cstdio>

#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/base64/Base64.h"
#include "tavit/crypto/Sha256.h"
#include "tavit/system/Random.h"

namespace tavit::addin::oauth2 {

OAuth2ContextStore::OAuth2ContextStore(RandomSource random)
    : random_(random ? std::move(random) : RandomSource(platform::system::fill_random)) {}

std::string OAuth2ContextStore::state() {
    if (state_.empty()) {
        // The first eight digits of a version-4 UUID are all random.
        std::array<unsigned char, 4> bytes{};
        if (!random_(bytes)) {
            throw OAuth2Error::prerequisiteFailed("No random bytes for the state parameter");
        }
        char text[9];
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3]);
        state_ = text;
    }
    return state_;
}

void OAuth2ContextStore::generateCodeVerifier() {
    std::array<unsigned char, 32> bytes{};
    if (!random_(bytes)) {
        throw OAuth2Error::prerequisiteFailed("No random bytes for the PKCE code verifier");
    }
    codeVerifier_ = platform::base64::encode_url({bytes.begin(), bytes.end()});
}

std::optional<std::string> OAuth2ContextStore::codeChallenge() const {
    if (!codeVerifier_) {
        return std::nullopt;
    }
    const platform::crypto::Sha256Digest digest = platform::crypto::sha256(*codeVerifier_);
    return platform::base64::encode_url({digest.begin(), digest.end()});
}

}  // namespace tavit::addin::oauth2
