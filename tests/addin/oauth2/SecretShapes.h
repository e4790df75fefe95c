// The shapes a server (or a proxy in front of it) may echo a secret in, for the tests that show that no
// secret reaches a log line or an error.
#pragma once

#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tavit/addin/oauth2/OAuth2Error.h"

namespace tavit::addin::oauth2::testing {

struct Shape {
    const char* name;
    std::string text;
};

// `secret` in every shape a text may hold it.
inline std::vector<Shape> shapesOf(const std::string& secret) {
    return {
        {"a form", "grant_type=refresh_token&refresh_token=" + secret + "&client_id=cid"},
        {"upper case", "rejected REFRESH_TOKEN=" + secret},
        {"camel case, quoted", R"(sent {"refreshToken": ")" + secret + R"("})"},
        {"single quotes", "sent {'refresh_token': '" + secret + "'}"},
        {"an escaped name", R"(sent {"refresh\u005ftoken": ")" + secret + R"("})"},
        {"JSON quoted in JSON", R"(sent {\"refresh_token\":\")" + secret + R"(\"})"},
        {"an XML element", "<error><refresh_token>" + secret + "</refresh_token></error>"},
        {"a value after a scheme", "refresh_token: Bearer " + secret + " was reused"},
        {"a form inside a form value", "state=x&next=grant_type%3Drefresh_token%26refresh_token%3D" + secret},
        {"a percent-encoded name", "refresh%5Ftoken=" + secret},
        {"spaces around the colon", R"("refresh_token" : ")" + secret + R"(")"},
        {"an authorization header", "echo: Authorization: Bearer " + secret},
        {"a cookie header", "echo: Cookie: theme=dark; session=" + secret},
        {"kebab case", "client-secret=" + secret},
        {"a device code, upper case", "DEVICE_CODE: " + secret},
        {"a header named like a token", "echo: X-Refresh-Token: " + secret},
        {"a quote escaped inside the name", R"(x {"refresh_token\"": ")" + secret + R"("})"},
        {"a doubled quote after the name", R"(x {"refresh_token"": ")" + secret + R"("})"},
    };
}

// What real sign-in providers say when they refuse a refresh, a device code or a client, word for word, and
// what a server or a library in between says first: no secret in any of them.
inline std::vector<std::string> providerDescriptions() {
    return {
        "Token is not active",
        "Token has been expired or revoked.",
        "Unknown or invalid refresh token.",
        "AADSTS700082: The refresh token has expired due to inactivity. The token was issued on "
        "2023-02-18T09:12:31.8430000Z and was inactive for 90.00:00:00. Trace ID: "
        "6f0c2bd4-93a2-4bb7-8c47-1a07a4d25e00 Correlation ID: 0d9f5b1e-2c64-4e0a-a2a1-55c1b8f3e7d2 "
        "Timestamp: 2023-05-19 09:12:33Z",
        "AADSTS50173: The provided grant has expired due to it being revoked, a fresh auth token is needed. "
        "The user might have changed or reset their password. The grant was issued on "
        "'2023-11-02T18:02:49.5480000Z' and the TokensValidFrom date (before which tokens are not valid) "
        "for this user is '2023-11-06T16:50:32.0000000Z'.",
        "AADSTS7000218: The request body must contain the following parameter: 'client_assertion' or "
        "'client_secret'. Trace ID: 2a7c1e55-1a6f-4d3e-9b1f-0c3f4a5b6d00",
        "AADSTS900144: The request body must contain the following parameter: 'client_id'. Trace ID: "
        "b3b4f0a2-5d7e-4c2a-8f61-7c9d2e1a4b00",
        // An error's code or name first, as providers, servers and their libraries write it.
        "AADB2C90080: The provided grant has expired. Please re-authenticate and try again.",
        "CWOAU0029E: The token endpoint could not process the request.",
        "CWWKS1406E: The token request had an invalid client credential. The request URI was "
        "/oidc/endpoint/OP/token.",
        "ORA-01017: invalid username/password; logon denied",
        "SQLSTATE[HY000] [2002] Connection refused",
        "TLSV1_ALERT_UNKNOWN_CA: tlsv1 alert unknown ca",
        "UNAUTHENTICATED: Request had invalid authentication credentials. Expected OAuth 2 access token, "
        "login cookie or other valid authentication credential.",
        "UNAVAILABLE: No connection established",
        "UNAUTHORIZED",
        "FORBIDDEN",
        "ECONNREFUSED 127.0.0.1:443",
        "ETIMEDOUT",
        "TokenExpiredError: jwt expired",
        "JsonWebTokenError: invalid signature",
        "ExpiredTokenException: The security token included in the request is expired",
        // More of the kind.
        "AADSTS7000215: Invalid client secret provided. Ensure the secret being sent in the request is the "
        "client secret value, not the client secret ID.",
        "IDX10223: Lifetime validation failed. The token is expired.",
        "E0000011: Invalid token provided",
        "NotAuthorizedException: Refresh Token has expired",
        "PERMISSION_DENIED: The caller does not have permission",
        "DEADLINE_EXCEEDED",
        "CERTIFICATE_VERIFY_FAILED: unable to get local issuer certificate",
        "ERR_SSL_PROTOCOL_ERROR",
        "ECONNRESET: socket hang up",
        "SSLHandshakeException: PKIX path building failed",
        "auth/id-token-expired: The user's credential is no longer valid. The user must sign in again.",
        "InvalidClientTokenId: The security token included in the request is invalid.",
        "XMLHttpRequestError: Network request failed",
        "Http2ProtocolError: stream reset",
        "1408F10B: SSL routines: ssl3_get_record: wrong version number",
        "INVALID_GRANT: The grant is revoked",
        "invalid_grant",
    };
}

// A JSON error answer whose description is `text`.
inline std::string errorAnswer(const char* error, const std::string& text) {
    return nlohmann::json{{"error", error}, {"error_description", text}}.dump();
}

// What an error carries of a text: its description and its message.
inline std::string errorText(const std::exception_ptr& error) {
    if (!error) {
        return "no error";
    }
    const OAuth2Error failure = asOAuth2Error(error);
    return failure.description() + " | " + failure.message().value_or("");
}

}  // namespace tavit::addin::oauth2::testing
