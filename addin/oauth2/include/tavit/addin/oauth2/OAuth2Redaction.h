// What the library writes to its log, and what its errors carry of a server's text: the same text with the
// secrets blanked, so that no log line or error holds a token, a client secret, a password, a code or a
// cookie.
//
// Two rules, applied together to every text, before any of it is cut short:
// - by value: every secret the sign-in holds or has just sent or received (OAuth2Secrets), wherever it
//   stands and in whatever form a server echoes it, and its start where the text ends inside it (an answer
//   cut short) (OAuth2SecretMatcher.h);
// - by shape, for values the client does not know (an answer it could not read): the value of a secret's
//   field (access_token, refresh_token, id_token, subject_token, client_secret, password, code,
//   device_code, code_verifier, registration_access_token, any other name that ends in token, secret or
//   password, and the Authorization, Proxy-Authorization, Cookie and Set-Cookie headers), the name in any
//   case and style (snake, camel, upper, kebab), bare, quoted either way (its closing quote escaped or
//   doubled too), JSON-escaped or percent-encoded, followed by ":" or "=" or written as an XML element; a
//   value after an authentication scheme ("Bearer ...") takes its next word too, a header's value after a
//   scheme or a cookie's pairs the rest of its line. The same rule is applied again inside JSON-escaped and
//   percent-encoded text (a form inside a form value, JSON quoted inside a JSON string).
//   What is no secret stays: a number or a literal after a quoted name ("code": 401). After a bare name
//   and a colon that label a value ("refresh_token: ...", "token: ...", "(password: ...)"), a word of
//   prose ("refresh_token: missing"), a host or an address, or a word shorter than 8 bytes stays; any
//   other value is blanked whatever its shape, a colon after it too ("access_token: ABCDEF123456:
//   expired", "token: QWHZ_KRTB_NMVC_XPLA"). A name that is a noun of a sentence (one plain word after a
//   word of it: "Error refreshing token: ...", "Unable to get device code: ..."; and the word code
//   anywhere, which names an error's code as often as a grant) is followed by a word of that sentence, an
//   error's code or a provider's text ("AADB2C90080:", "UNAUTHENTICATED:", "TokenExpiredError:"), blanked
//   only when it has the shape an issuer gives a token (OAuth2WordShapes.h). After a scheme (after a
//   name, and Bearer or DPoP wherever it stands) the next word is the credentials unless it is a word of
//   prose or an authentication parameter ("token: Token is not active", "Bearer realm=..."). So a
//   provider's description reads whole in the library's own lines, which are scanned again once composed.
// Both run in time linear in the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tavit/addin/oauth2/OAuth2SecretMatcher.h"
#include "tavit/http/Request.h"
#include "tavit/http/Response.h"

namespace tavit::addin::oauth2 {

inline constexpr std::string_view kRedacted = "<redacted>";

// A secret's name, in any case and style ("refresh_token", "refreshToken", "REFRESH-TOKEN"), or any name
// that ends in token, secret or password ("X-Refresh-Token", "api_secret").
bool isSecretField(std::string_view name);
// A header that carries credentials: Authorization, Cookie and any header named like one or like a token,
// a secret, a password, a key or a credential ("X-Authorization", "X-Auth-Token", "Set-Cookie"); not a
// session's id ("X-Session-Id").
bool isSecretHeader(std::string_view name);

// Any text: the known values and the secret shapes blanked. `known` may be null (shapes only).
std::string redactedText(std::string_view text, const OAuth2SecretMatcher* known = nullptr);
// A body: a JSON object or array with the secret members' values blanked and every string inside it
// redacted as a text, else redacted as a text.
std::string redactedBody(std::string_view body, const OAuth2SecretMatcher* known = nullptr);
// A URL with the secrets of its query and fragment blanked.
std::string redactedURL(std::string_view url, const OAuth2SecretMatcher* known = nullptr);

// "HTTP/1.1 POST https://host/token", the header fields, and the body after a blank line when it is
// UTF-8; secrets blanked.
std::string debugDescription(const platform::http::Request& request,
                             const OAuth2SecretMatcher* known = nullptr);
// "HTTP/1.1 200 OK" and the header fields; secrets blanked.
std::string debugDescription(const platform::http::Response& response,
                             const OAuth2SecretMatcher* known = nullptr);

// The standard reason phrase of a status code ("OK", "Not Found" ...); "" for codes without one.
std::string_view statusString(int status);

}  // namespace tavit::addin::oauth2
