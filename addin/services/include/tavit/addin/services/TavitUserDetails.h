// Who the signed-in user is, read from the OpenID Connect ID token the sign-in service returned: the
// token is decoded, never verified (it came over TLS with the tokens, or from the keychain).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace tavit::addin::services {

// The ID token is not a compact JWT whose header and body are base64url-encoded JSON objects.
class JWTDecodeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct TavitUserDetails {
    // Throws JWTDecodeError; missing claims never throw.
    static TavitUserDetails fromIdToken(const std::string& idToken);

    std::optional<std::string> clusterId;
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::optional<std::string> userId;
};

}  // namespace tavit::addin::services
