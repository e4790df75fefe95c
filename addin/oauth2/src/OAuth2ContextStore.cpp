#include "tavit/addin/oauth2/OAuth2ContextStore.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "tavit/addin/oauth2/OAuth2Error.h"

namespace tavit::addin::oauth2 {

namespace {

bool systemRandom(std::span<unsigned char> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

std::string base64URLEncoded(std::span<const unsigned char> bytes) {
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    std::string result;
    for (const char c : encoded) {
        if (c == '+') {
            result += '-';
        } else if (c == '/') {
            result += '_';
        } else if (c != '=') {
            result += c;
        }
    }
    return result;
}

OAuth2ContextStore::OAuth2ContextStore(RandomSource random)
    : random_(random ? std::move(random) : RandomSource(systemRandom)) {}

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
    codeVerifier_ = base64URLEncoded(bytes);
}

std::optional<std::string> OAuth2ContextStore::codeChallenge() const {
    if (!codeVerifier_) {
        return std::nullopt;
    }
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(codeVerifier_->data()), codeVerifier_->size(),
           digest.data());
    return base64URLEncoded(digest);
}

}  // namespace tavit::addin::oauth2
