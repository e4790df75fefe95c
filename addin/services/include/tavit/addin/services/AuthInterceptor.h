// What signs the service's requests with the user's authority (the sign-in's retry handler,
// OAuth2RetryHandler.h): an interceptor that also blanks, in a text, every secret the sign-in holds or was
// issued and every secret shape (OAuth2Redaction.h), so that a line or an error that quotes the service's
// answer to a signed request carries none of them.
#pragma once

#include <string>
#include <string_view>

#include "tavit/http/Interceptor.h"

namespace tavit::addin::services {

class AuthInterceptor : public platform::http::Interceptor {
  public:
    // The text with the secrets blanked. Any thread.
    virtual std::string redact(std::string_view text) const = 0;
};

}  // namespace tavit::addin::services
