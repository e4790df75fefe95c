// The secret values the redaction blanks wherever they appear in a text the library logs or hands on in an
// error (OAuth2Redaction.h), in any form a server may echo them in (OAuth2SecretMatcher.h). The process's
// clients share one, their actor's: a token one client received and another sends is known to both. What
// it knows it never writes anywhere.
//
// Two kinds of value, kept apart:
// - held: what the sign-in holds, by its holder, for as long as it holds it. Each held value has a handle
//   (Held) owned beside it; the value is known until the handle is dropped. The client's tokens and client
//   secret (OAuth2SecretValue fields of its configuration), the password it signs in with, the device code
//   it polls with, and what a request carries while it is in flight are held. No other value and no amount
//   of traffic pushes a held one out.
// - remembered: what was sent or received besides, the values used most recently within a bound. Only
//   these give way to newer ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/http/Request.h"

namespace tavit::addin::oauth2 {

class OAuth2Secrets {
  public:
    // Shorter values are not looked for by value: they cannot be told apart from ordinary text (a part of a
    // host name, a word). The shapes still blank them where they stand as a secret's value.
    static constexpr std::size_t kShortestSecret = 8;
    // How many remembered values are kept; the one least recently remembered goes first. Held values are
    // not counted.
    static constexpr std::size_t kRememberedValues = 32;

    struct State;

    // A value known for as long as its handle lives. Move-only; empty for a value too short to be looked
    // for. It may outlive the OAuth2Secrets it came from.
    class Held {
      public:
        Held() = default;
        Held(Held&& other) noexcept;
        Held& operator=(Held&& other) noexcept;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held();

      private:
        friend class OAuth2Secrets;
        Held(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        void release();

        std::weak_ptr<State> state_;
        std::uint64_t id_ = 0;
    };

    OAuth2Secrets();

    // Any thread.
    [[nodiscard]] Held hold(std::string_view value);
    void remember(std::string_view value);
    // The secrets a request carries: the secret fields of its query, fragment and body (form or JSON), the
    // values of its credential headers and the credentials after their scheme (a Basic header's secret).
    std::vector<std::string> secretsSentIn(const platform::http::Request& request) const;
    void rememberSentIn(const platform::http::Request& request);
    // Whether a body (a form or JSON) has a secret field.
    static bool carriesSecret(std::string_view body);
    // The request's secrets held while it is in flight (for as long as the handles live), and remembered
    // after.
    [[nodiscard]] std::vector<Held> holdSentIn(const platform::http::Request& request);
    // The secret fields of an answer's body (JSON object or form): the tokens, codes and secrets issued. A
    // body longer than any sign-in answer (a resource a data loader fetched) is not read.
    void rememberReceivedIn(std::string_view body);
    static constexpr std::size_t kLongestReadAnswer = 64 * 1024;

    // What finds the values held and remembered now; made again only after a change.
    std::shared_ptr<const OAuth2SecretMatcher> matcher() const;
    // The text with every known value and every secret shape blanked.
    std::string redact(std::string_view text) const;

    // For OAuth2SecretValue: holds `value` in `state`'s secrets, if they still exist.
    static Held hold(const std::weak_ptr<State>& state, std::string_view value);
    std::weak_ptr<State> state() const { return state_; }

  private:
    std::shared_ptr<State> state_;
};

// An optional text a client holds as a secret (a token, its client secret, a password). Once bound to its
// actor's secrets, the value it holds is held there (OAuth2Secrets::Held) until it is replaced, reset or
// destroyed. Reads like a std::optional<std::string>; it is changed only by assignment, reset() or
// emplace(), so that every change is seen.
class OAuth2SecretValue {
  public:
    OAuth2SecretValue() = default;
    OAuth2SecretValue(std::nullopt_t) {}  // NOLINT: reads like an optional
    OAuth2SecretValue(std::optional<std::string> value) : value_(std::move(value)) {}  // NOLINT
    OAuth2SecretValue(std::string value) : value_(std::move(value)) {}                 // NOLINT
    OAuth2SecretValue(const char* value) : value_(std::string(value)) {}               // NOLINT
    // A copy is held too, in the same secrets.
    OAuth2SecretValue(const OAuth2SecretValue& other);
    OAuth2SecretValue(OAuth2SecretValue&& other) noexcept;
    // The value is taken; this one stays bound where it was.
    OAuth2SecretValue& operator=(const OAuth2SecretValue& other);
    OAuth2SecretValue& operator=(OAuth2SecretValue&& other) noexcept;
    OAuth2SecretValue& operator=(std::optional<std::string> value);
    OAuth2SecretValue& operator=(std::nullopt_t);
    OAuth2SecretValue& operator=(std::string value);
    OAuth2SecretValue& operator=(const char* value);
    ~OAuth2SecretValue() = default;

    // From now on the value held is known to `secrets`.
    void bind(const OAuth2Secrets& secrets);

    void reset();
    std::string& emplace(std::string value);

    bool has_value() const { return value_.has_value(); }
    explicit operator bool() const { return value_.has_value(); }
    const std::string& operator*() const { return *value_; }
    const std::string* operator->() const { return &*value_; }
    const std::string& value() const { return value_.value(); }
    template <typename U>
    std::string value_or(U&& fallback) const {
        return value_.value_or(std::forward<U>(fallback));
    }
    const std::optional<std::string>& get() const { return value_; }
    operator const std::optional<std::string>&() const { return value_; }  // NOLINT: reads like an optional

    friend bool operator==(const OAuth2SecretValue& a, const OAuth2SecretValue& b) {
        return a.value_ == b.value_;
    }
    friend bool operator==(const OAuth2SecretValue& a, const std::optional<std::string>& b) {
        return a.value_ == b;
    }
    template <typename U>
    requires(!std::is_same_v<U, OAuth2SecretValue> &&
             !std::is_same_v<U, std::optional<std::string>>) friend bool
    operator==(const OAuth2SecretValue& a, const U& b) {
        return a.value_ == b;
    }

  private:
    void holdAgain();

    std::optional<std::string> value_;
    std::weak_ptr<OAuth2Secrets::State> secrets_;
    OAuth2Secrets::Held held_;
};

}  // namespace tavit::addin::oauth2
