// What the library writes to its log, and what its errors carry of a server's text: the same text with the
// secrets blanked, so that no log line or error holds a token, a client secret, a password, a code or a
// cookie.
//
// Two rules, applied together to every text:
// - by value: every secret the sign-in holds or has just sent or received (OAuth2Secrets), wherever it
//   stands and whatever stands around it, also percent-encoded or JSON-escaped;
// - by shape, for values the client does not know (an answer it could not read): the value after a
//   secret's name (access_token, refresh_token, id_token, subject_token, client_secret, password, code,
//   device_code, code_verifier, registration_access_token, any other name that ends in token, secret or
//   password, and the Authorization, Proxy-Authorization, Cookie and Set-Cookie headers), the name in any
//   case and style (snake, camel, upper, kebab), bare, quoted either way, JSON-escaped or percent-encoded,
//   followed by ":" or "=" or written as an XML element; a value after an authentication scheme ("Bearer
//   ...") takes its next word too, a header's value the rest of its line. The same rule is applied again
//   inside JSON-escaped and percent-encoded text (a form inside a form value, JSON quoted inside a JSON
//   string).
// Both run in time linear in the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavit/http/Request.h"
#include "tavit/http/Response.h"

namespace tavit::addin::oauth2 {

inline constexpr std::string_view kRedacted = "<redacted>";

// A secret's name, in any case and style ("refresh_token", "refreshToken", "REFRESH-TOKEN"), or any name
// that ends in token, secret or password ("X-Refresh-Token", "api_secret").
bool isSecretField(std::string_view name);
// A header that carries credentials: Authorization, Cookie and any header named like one or like a token,
// a secret, a password, a key or a session ("X-Authorization", "X-Auth-Token", "Set-Cookie").
bool isSecretHeader(std::string_view name);

// Known secret values, found in one pass over a text (Aho-Corasick): time linear in the text and in the
// values' length.
class OAuth2SecretMatcher {
  public:
    explicit OAuth2SecretMatcher(const std::vector<std::string>& values);

    // [first, last) of every occurrence (the longest value that ends at each place).
    std::vector<std::pair<std::size_t, std::size_t>> find(std::string_view text) const;

  private:
    // A node of the values' trie, its children a list (first child, next sibling): a few bytes per byte of
    // the values, whose tails rarely branch.
    struct Node {
        int child = -1;
        int sibling = -1;
        int fail = 0;
        std::uint32_t longest = 0;
        unsigned char byte = 0;
    };
    // The child of `node` by `c`, or 0 (the root) when there is none.
    int child(int node, unsigned char c) const;

    std::vector<Node> nodes_;
};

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
