// The context of one authorization: the state value sent with the authorize request and the PKCE pair
// (RFC 7636, S256).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "tavit/addin/oauth2/OAuth2Error.h"

namespace tavit::addin::oauth2 {

class OAuth2ContextStore {
  public:
    // Fills the bytes from a cryptographically secure source; false when it cannot.
    using RandomSource = std::function<bool(std::span<unsigned char>)>;

    // The system's source (getrandom) unless another is given.
    explicit OAuth2ContextStore(RandomSource random = {});
    virtual ~OAuth2ContextStore() = default;

    // 128 random bits in URL-safe Base64 without padding, made on first read and kept until clearState();
    // prerequisiteFailed when the random source fails.
    virtual OAuth2Result<std::string> state();
    const std::string& storedState() const { return state_; }
    // A state is used once.
    void clearState() { state_.clear(); }

    const std::optional<std::string>& codeVerifier() const { return codeVerifier_; }
    // 32 random bytes in URL-safe Base64 without padding (43 characters). prerequisiteFailed when the
    // random source fails: an authorization must not go on with a guessable verifier.
    virtual OAuth2Result<void> generateCodeVerifier();
    // The S256 challenge of the verifier; none without one.
    virtual std::optional<std::string> codeChallenge() const;

    std::optional<std::string> redirectURL;
    const std::string codeChallengeMethod = "S256";

  private:
    RandomSource random_;
    std::optional<std::string> codeVerifier_;
    std::string state_;
};

}  // namespace tavit::addin::oauth2
