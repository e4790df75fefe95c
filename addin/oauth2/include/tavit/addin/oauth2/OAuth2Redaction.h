// What the library writes to its log of a request or an answer: the same text with the secrets blanked,
// so that a trace log never holds a token, a client secret, a password, a code or a cookie. Blanked are the
// Authorization, Proxy-Authorization, Cookie and Set-Cookie headers and the values of access_token,
// refresh_token, id_token, subject_token, client_secret, password, code, device_code,
// code_verifier and registration_access_token, in JSON bodies (at any depth), form bodies, URL queries and
// URL fragments.
#pragma once

#include <string>
#include <string_view>

#include "tavit/http/Request.h"
#include "tavit/http/Response.h"

namespace tavit::addin::oauth2 {

inline constexpr std::string_view kRedacted = "<redacted>";

bool isSecretField(std::string_view name);

// A body: a JSON object or array with the secret members' values blanked, else a form text with the
// secret pairs' values blanked.
std::string redactedBody(std::string_view body);
// A URL with the secret pairs of its query and fragment blanked.
std::string redactedURL(std::string_view url);

// "HTTP/1.1 POST https://host/token", the header fields, and the body after a blank line when it is
// UTF-8; secrets blanked.
std::string debugDescription(const platform::http::Request& request);
// "HTTP/1.1 200 OK" and the header fields; secrets blanked.
std::string debugDescription(const platform::http::Response& response);

// The standard reason phrase of a status code ("OK", "Not Found" ...); "" for codes without one.
std::string_view statusString(int status);

}  // namespace tavit::addin::oauth2
