// The protocol identifiers the flows put into request parameters.
#pragma once

#include <string_view>

namespace tavit::addin::oauth2 {

// Values of "grant_type".
struct OAuth2GrantTypes {
    // Deleted so that the struct serves only as a scope for its constants and cannot be
    // constructed.
    OAuth2GrantTypes() = delete;
    static constexpr std::string_view password = "password";
    // OAuth2CodeGrant::grantType() copies this into a std::string explicitly, because a
    // string_view does not convert to one implicitly.
    static constexpr std::string_view authorizationCode = "authorization_code";
    static constexpr std::string_view clientCredentials = "client_credentials";
    static constexpr std::string_view refreshToken = "refresh_token";
    // Names the flow; the implicit grant itself sends no grant_type.
    static constexpr std::string_view implicit = "implicit";
    // Extension grants are named by an absolute URI (RFC 6749 4.5), so the whole URN is the value,
    // held here without percent escapes.
    static constexpr std::string_view saml2Bearer = "urn:ietf:params:oauth:grant-type:saml2-bearer";
    static constexpr std::string_view jwtBearer = "urn:ietf:params:oauth:grant-type:jwt-bearer";
    // Ends in "device_code" with an underscore, whereas the URNs around it use hyphens; the
    // spelling must stay exact.
    static constexpr std::string_view deviceCode = "urn:ietf:params:oauth:grant-type:device_code";
    static constexpr std::string_view tokenExchange = "urn:ietf:params:oauth:grant-type:token-exchange";
    static constexpr std::string_view ciba = "urn:ietf:params:oauth:grant-type:ciba";
};

// Values of "response_type"; several words are separated by one blank.
struct OAuth2ResponseTypes {
    OAuth2ResponseTypes() = delete;
    // OAuth2CodeGrant::responseType() returns its own literal "code", so a change here does not
    // reach it.
    static constexpr std::string_view code = "code";
    static constexpr std::string_view token = "token";
    static constexpr std::string_view idToken = "id_token";
    // RFC 6749 gives the word order no meaning, but a plain text comparison with "token id_token"
    // would fail.
    static constexpr std::string_view idTokenToken = "id_token token";
    static constexpr std::string_view codeIdToken = "code id_token";
    static constexpr std::string_view codeToken = "code token";
    static constexpr std::string_view codeIdTokenToken = "code id_token token";
};

// Token-type URIs of token exchange ("requested_token_type", "subject_token_type").
struct OAuth2TokenTypeIdentifiers {
    OAuth2TokenTypeIdentifiers() = delete;
    static constexpr std::string_view accessToken = "urn:ietf:params:oauth:token-type:access_token";
    static constexpr std::string_view identityToken = "urn:ietf:params:oauth:token-type:id_token";
    static constexpr std::string_view refreshToken = "urn:ietf:params:oauth:token-type:refresh_token";
    // The registered URI for SAML 1.1 ends in "saml1", not "saml11".
    static constexpr std::string_view saml11 = "urn:ietf:params:oauth:token-type:saml1";
    static constexpr std::string_view saml2 = "urn:ietf:params:oauth:token-type:saml2";
    static constexpr std::string_view jwt = "urn:ietf:params:oauth:token-type:jwt";
};

}  // namespace tavit::addin::oauth2
