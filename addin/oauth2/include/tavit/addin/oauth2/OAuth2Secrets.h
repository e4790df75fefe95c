// The secrets the sign-in holds or has just sent or received, kept so that they are blanked by their value
// wherever they appear in a text the library logs or hands on in an error (OAuth2Redaction.h). The process's
// clients share one, their actor's: a token one client received and another sends is known to both. It
// keeps the values used most recently only; what it remembers it never writes anywhere.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/http/Request.h"

namespace tavit::addin::oauth2 {

class OAuth2Secrets {
  public:
    // Shorter values are left to the shapes: they cannot be told apart from ordinary text.
    static constexpr std::size_t kShortestSecret = 4;
    // How many values are kept; the one least recently remembered (sent, received, loaded) goes first.
    static constexpr std::size_t kRememberedValues = 32;

    // Any thread.
    void remember(std::string_view value);
    // The secrets a request carries: the secret fields of its query, fragment and body (form or JSON), the
    // values of its credential headers and the credentials after their scheme (a Basic header's secret).
    void rememberSentIn(const platform::http::Request& request);
    // The secret fields of an answer's body (JSON object or form): the tokens, codes and secrets issued. A
    // body longer than any sign-in answer (a resource a data loader fetched) is not read.
    void rememberReceivedIn(std::string_view body);
    static constexpr std::size_t kLongestReadAnswer = 64 * 1024;

    // What finds the values remembered so far; made again only after a new value.
    std::shared_ptr<const OAuth2SecretMatcher> matcher() const;
    // The text with every remembered value and every secret shape blanked.
    std::string redact(std::string_view text) const;

  private:
    void rememberFieldsOf(std::string_view text);

    mutable std::mutex mutex_;
    std::deque<std::string> values_;
    mutable std::shared_ptr<const OAuth2SecretMatcher> matcher_;
};

}  // namespace tavit::addin::oauth2
