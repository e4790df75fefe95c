// The one error type of the OAuth2 library. Every failure of the library is an OAuth2Error, returned in an
// OAuth2Result or handed to a client's completion callbacks; errors of other origin become one through
// asOAuth2Error. The "error" codes of authorization servers map onto its cases through fromResponseError.
#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "tavit/result/Result.h"
#include "tavit/url/Url.h"

namespace tavit::addin::oauth2 {

class OAuth2Error : public std::exception {
  public:
    // In declaration order.
    enum class Case {
        generic,
        nsError,
        invalidURLComponents,
        invalidAuthorizationConfiguration,
        invalidRedirectURL,
        invalidLoginController,
        invalidRequest,
        unsupportedTokenType,
        prerequisiteFailed,
        unauthorizedClient,
        accessDenied,
        unsupportedResponseType,
        invalidScope,
        temporarilyUnavailable,
        invalidGrant,
        authorizationPending,
        slowDown,
        expiredToken,
        invalidTarget,
        responseError,
        noClientId,
        noClientSecret,
        noDeviceCodeURL,
        noRedirectURL,
        noResourceURI,
        noUsername,
        noPassword,
        alreadyAuthorizing,
        noAuthorizationContext,
        invalidAuthorizationContext,
        noAccessToken,
        noRefreshToken,
        noRegistrationURL,
        noPasswordGrantDelegate,
        notUsingTLS,
        unableToOpenAuthorizeURL,
        requestCancelled,
        noTokenType,
        noDataInResponse,
        missingState,
        invalidState,
        jsonParserError,
        utf8EncodeError,
        utf8DecodeError,
        forbidden,
        wrongUsernamePassword,
        serverError,
    };

    // Cases with a text payload.
    static OAuth2Error generic(std::string message) { return {Case::generic, std::move(message)}; }
    static OAuth2Error invalidAuthorizationConfiguration(std::string message) {
        return {Case::invalidAuthorizationConfiguration, std::move(message)};
    }
    static OAuth2Error invalidRedirectURL(std::string url) {
        return {Case::invalidRedirectURL, std::move(url)};
    }
    static OAuth2Error unsupportedTokenType(std::string message) {
        return {Case::unsupportedTokenType, std::move(message)};
    }
    static OAuth2Error prerequisiteFailed(std::string message) {
        return {Case::prerequisiteFailed, std::move(message)};
    }
    static OAuth2Error responseError(std::string message) {
        return {Case::responseError, std::move(message)};
    }

    // Cases with an optional message (the server's error description).
    static OAuth2Error invalidRequest(std::optional<std::string> message = std::nullopt) {
        return {Case::invalidRequest, std::move(message)};
    }
    static OAuth2Error unauthorizedClient(std::optional<std::string> message = std::nullopt) {
        return {Case::unauthorizedClient, std::move(message)};
    }
    static OAuth2Error accessDenied(std::optional<std::string> message = std::nullopt) {
        return {Case::accessDenied, std::move(message)};
    }
    static OAuth2Error unsupportedResponseType(std::optional<std::string> message = std::nullopt) {
        return {Case::unsupportedResponseType, std::move(message)};
    }
    static OAuth2Error invalidScope(std::optional<std::string> message = std::nullopt) {
        return {Case::invalidScope, std::move(message)};
    }
    static OAuth2Error temporarilyUnavailable(std::optional<std::string> message = std::nullopt) {
        return {Case::temporarilyUnavailable, std::move(message)};
    }
    static OAuth2Error invalidGrant(std::optional<std::string> message = std::nullopt) {
        return {Case::invalidGrant, std::move(message)};
    }
    static OAuth2Error authorizationPending(std::optional<std::string> message = std::nullopt) {
        return {Case::authorizationPending, std::move(message)};
    }
    static OAuth2Error slowDown(std::optional<std::string> message = std::nullopt) {
        return {Case::slowDown, std::move(message)};
    }
    static OAuth2Error expiredToken(std::optional<std::string> message = std::nullopt) {
        return {Case::expiredToken, std::move(message)};
    }
    static OAuth2Error invalidTarget(std::optional<std::string> message = std::nullopt) {
        return {Case::invalidTarget, std::move(message)};
    }

    // Cases with other payloads.
    // An error of another origin; its description is the error's own text.
    static OAuth2Error nsError(std::exception_ptr error);
    static OAuth2Error invalidURLComponents(platform::url::UrlComponents components);
    static OAuth2Error invalidLoginController(std::string actualType, std::string expectedType);

    // Any case without payload.
    static OAuth2Error of(Case kind);

    // The error an authorization server's "error" code stands for (exact, case-sensitive match); codes
    // without a case of their own become responseError with the best text available.
    static OAuth2Error fromResponseError(std::string_view code, std::optional<std::string> description,
                                         std::optional<std::string> fallback);

    Case kind() const noexcept { return kind_; }
    // The text or optional-message payload.
    const std::optional<std::string>& message() const noexcept { return message_; }
    const std::exception_ptr& underlying() const noexcept { return underlying_; }
    const std::optional<platform::url::UrlComponents>& components() const noexcept { return components_; }

    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const OAuth2Error& lhs, const OAuth2Error& rhs);

  private:
    OAuth2Error(Case kind, std::optional<std::string> message);

    Case kind_;
    std::optional<std::string> message_;
    std::string expectedType_;
    std::exception_ptr underlying_;
    std::optional<platform::url::UrlComponents> components_;
    std::string description_;
};

// An error of a cast that cannot be made, such as a performer's answer that is not an HTTP response.
class CommonError : public std::runtime_error {
  public:
    static CommonError castError(const std::string& from, const std::string& to) {
        return CommonError("Could not cast " + from + " to " + to);
    }

  private:
    using std::runtime_error::runtime_error;
};

// The error itself when it is an OAuth2Error, else nsError carrying it.
OAuth2Error asOAuth2Error(std::exception_ptr error);
// A request's failure as the library reports it: requestCancelled for a cancelled transfer, else as
// asOAuth2Error.
OAuth2Error asRequestError(std::exception_ptr error);

// What a step of the library gives back: its value, or the OAuth2Error it failed with.
template <typename T>
using OAuth2Result = platform::Result<T, OAuth2Error>;

// `value()` of a failed OAuth2Result throws the OAuth2Error itself.
[[noreturn]] void throw_error(const OAuth2Error& error);

}  // namespace tavit::addin::oauth2
