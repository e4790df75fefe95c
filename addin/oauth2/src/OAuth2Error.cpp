#include "tavit/addin/oauth2/OAuth2Error.h"

#include <optional>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>

#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/http/HttpError.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::oauth2 {

namespace {

using Case = OAuth2Error::Case;

// The standard text of a case whose message is optional; a present message, even an empty one, wins.
const char* standardText(Case kind) {
    switch (kind) {
        case Case::invalidRequest:
            return "The request is missing a required parameter, includes an invalid parameter value, "
                   "includes a "
                   "parameter more than once, or is otherwise malformed.";
        case Case::unauthorizedClient:
            return "Unauthorized";
        case Case::accessDenied:
            return "The resource owner or authorization server denied the request.";
        case Case::unsupportedResponseType:
            return "The authorization server does not support obtaining an access token using this method.";
        case Case::invalidScope:
            return "The requested scope is invalid, unknown, or malformed.";
        case Case::temporarilyUnavailable:
            return "The authorization server is currently unable to handle the request due to a temporary "
                   "overloading or maintenance of the server.";
        case Case::invalidGrant:
            return "The authorization grant or refresh token is invalid, expired, revoked, does not match "
                   "the "
                   "redirection URI used in the authorization request, or was issued to another client.";
        case Case::authorizationPending:
            return "The authorization request is still pending as the end user hasn't yet completed the "
                   "user-interaction steps.";
        case Case::slowDown:
            return "The authorization request is still pending and polling should continue, but the interval "
                   "must be increased by 5 seconds for this and all subsequent requests.";
        case Case::expiredToken:
            return "The \"device_code\" has expired, and the device authorization session has concluded.";
        case Case::invalidTarget:
            return "The requested resource is invalid, missing, unknown, or malformed.";
        case Case::noClientId:
            return "Client id not set";
        case Case::noClientSecret:
            return "Client secret not set";
        case Case::noDeviceCodeURL:
            return "Device code URL not set";
        case Case::noRedirectURL:
            return "Redirect URL not set";
        case Case::noResourceURI:
            return "Resource URI not set";
        case Case::noUsername:
            return "No username";
        case Case::noPassword:
            return "No password";
        case Case::alreadyAuthorizing:
            return "The client is already authorizing, wait for it to finish or abort authorization before "
                   "trying again";
        case Case::noAuthorizationContext:
            return "No authorization context present";
        case Case::invalidAuthorizationContext:
            return "Invalid authorization context";
        case Case::noAccessToken:
            return "I don't have an access token, cannot sign request";
        case Case::noRefreshToken:
            return "I don't have a refresh token, not trying to refresh";
        case Case::noRegistrationURL:
            return "No registration URL defined";
        case Case::noPasswordGrantDelegate:
            return "The password grant flow needs to be set a delegate to present the login controller.";
        case Case::notUsingTLS:
            return "You MUST use HTTPS/SSL/TLS";
        case Case::unableToOpenAuthorizeURL:
            return "Cannot open authorize URL";
        case Case::requestCancelled:
            return "The request has been canceled";
        case Case::noTokenType:
            return "No token type received, will not use the token";
        case Case::noDataInResponse:
            return "No data in the response";
        case Case::missingState:
            return "The state parameter was missing in the response";
        case Case::invalidState:
            return "The state parameter did not check out";
        case Case::jsonParserError:
            return "Error parsing JSON";
        case Case::utf8EncodeError:
            return "Failed to UTF-8 encode the given string";
        case Case::utf8DecodeError:
            return "Failed to decode given data as a UTF-8 string";
        case Case::forbidden:
            return "Forbidden";
        case Case::wrongUsernamePassword:
            return "The username or password is incorrect";
        case Case::serverError:
            return "The authorization server encountered an unexpected condition that prevented it from "
                   "fulfilling the request.";
        default:
            return "";
    }
}

bool hasPayload(Case kind) {
    return kind <= Case::responseError;
}

// What an exception of another origin says, read once.
struct ForeignReading {
    // The error itself when it is one of ours.
    std::optional<OAuth2Error> oauth2;
    // Its text; "unknown error" for none, or for a thrown value that is no std::exception.
    std::string text = "unknown error";
    // Its type; none for none, or for a thrown value that is no std::exception.
    const std::type_info* type = nullptr;
    // What tells two HTTP errors of the same text apart.
    std::optional<std::tuple<platform::http::HttpError::Kind, platform::http::UrlErrorCode, int>> http;
};

// The one place the library opens an exception of another origin: it is rethrown once and sorted by type.
// A thrown value of no exception type is read as an unknown error, which is what the nsError made from it
// says.
ForeignReading readForeign(const std::exception_ptr& error) {
    ForeignReading reading;
    if (!error) {
        return reading;
    }
    try {
        std::rethrow_exception(error);
    } catch (const OAuth2Error& known) {
        reading.oauth2 = known;
        reading.text = known.what();
        reading.type = &typeid(known);
    } catch (const platform::http::HttpError& failure) {
        reading.text = failure.what();
        reading.type = &typeid(failure);
        reading.http.emplace(failure.kind(), failure.code(), failure.status());
    } catch (const std::exception& failure) {
        reading.text = failure.what();
        reading.type = &typeid(failure);
    } catch (...) {
        reading.text = "unknown error";
    }
    return reading;
}

// Two errors of another origin are equal when they are the same object, or of the same type with the
// same text (and, for HTTP errors, the same kind, code and status).
bool sameUnderlying(const std::exception_ptr& lhs, const std::exception_ptr& rhs) {
    if (lhs == rhs) {
        return true;
    }
    if (!lhs || !rhs) {
        return false;
    }
    const ForeignReading left = readForeign(lhs);
    const ForeignReading right = readForeign(rhs);
    if (left.type == nullptr || right.type == nullptr) {
        return false;
    }
    return *left.type == *right.type && left.text == right.text && left.http == right.http;
}

}  // namespace

// Every text an error carries passes through here and through redactedText: a server's description, a
// foreign error's text. The client that builds an error from a server's text blanks the secrets it knows
// by value first (OAuth2Requestable::redact); here, every secret shape is blanked.
OAuth2Error::OAuth2Error(Case kind, std::optional<std::string> message)
    : kind_(kind), message_(message ? std::optional<std::string>(redactedText(*message)) : std::nullopt) {
    // The message may be a server's text of any length: the description quotes a few hundred bytes of it.
    switch (kind_) {
        case Case::generic:
        case Case::unsupportedTokenType:
        case Case::prerequisiteFailed:
        case Case::responseError:
            description_ = platform::text::quote(message_.value_or(""));
            break;
        case Case::invalidAuthorizationConfiguration:
            description_ =
                "Invalid authorization configuration: " + platform::text::quote(message_.value_or(""));
            break;
        case Case::invalidRedirectURL:
            description_ = "Invalid redirect URL: " + platform::text::quote(message_.value_or(""));
            break;
        default:
            // The server's own description says more than the standard text; an empty one says nothing.
            description_ =
                message_ && !message_->empty() ? platform::text::quote(*message_) : standardText(kind_);
            break;
    }
}

OAuth2Error OAuth2Error::nsError(std::exception_ptr error) {
    OAuth2Error result(Case::nsError, std::nullopt);
    result.description_ = platform::text::quote(redactedText(readForeign(error).text));
    result.underlying_ = std::move(error);
    return result;
}

OAuth2Error OAuth2Error::invalidURLComponents(platform::url::UrlComponents components) {
    OAuth2Error result(Case::invalidURLComponents, std::nullopt);
    result.description_ = redactedText("Failed to create URL from components: " + components.description());
    result.components_ = std::move(components);
    return result;
}

OAuth2Error OAuth2Error::invalidLoginController(std::string actualType, std::string expectedType) {
    OAuth2Error result(Case::invalidLoginController, std::move(actualType));
    result.expectedType_ = std::move(expectedType);
    result.description_ = "The login controller of type " + *result.message_ +
                          " cannot be displayed. Expecting a " + result.expectedType_ + ".";
    return result;
}

OAuth2Error OAuth2Error::of(Case kind) {
    if (hasPayload(kind)) {
        throw std::invalid_argument("OAuth2Error::of takes only cases without payload");
    }
    return OAuth2Error(kind, std::nullopt);
}

OAuth2Error OAuth2Error::fromResponseError(std::string_view code, std::optional<std::string> description,
                                           std::optional<std::string> fallback) {
    static constexpr std::pair<std::string_view, Case> kCodes[] = {
        {"invalid_request", Case::invalidRequest},
        {"unauthorized_client", Case::unauthorizedClient},
        {"access_denied", Case::accessDenied},
        {"unsupported_response_type", Case::unsupportedResponseType},
        {"invalid_scope", Case::invalidScope},
        {"server_error", Case::serverError},
        {"temporarily_unavailable", Case::temporarilyUnavailable},
        {"invalid_grant", Case::invalidGrant},
        {"authorization_pending", Case::authorizationPending},
        {"slow_down", Case::slowDown},
        {"expired_token", Case::expiredToken},
        {"invalid_target", Case::invalidTarget},
    };
    for (const auto& [known, kind] : kCodes) {
        if (code == known) {
            return OAuth2Error(kind, std::move(description));
        }
    }
    if (description) {
        return responseError(std::move(*description));
    }
    if (fallback) {
        return responseError(std::move(*fallback));
    }
    return responseError("Authorization error: " + std::string(code));
}

bool operator==(const OAuth2Error& lhs, const OAuth2Error& rhs) {
    if (lhs.kind_ != rhs.kind_) {
        return false;
    }
    switch (lhs.kind_) {
        case Case::generic:
        case Case::invalidAuthorizationConfiguration:
        case Case::invalidRedirectURL:
        case Case::unsupportedTokenType:
        case Case::prerequisiteFailed:
        case Case::responseError:
        case Case::unauthorizedClient:
        case Case::accessDenied:
        case Case::invalidScope:
        case Case::temporarilyUnavailable:
        case Case::invalidGrant:
            return lhs.message_ == rhs.message_;
        case Case::nsError:
            return sameUnderlying(lhs.underlying_, rhs.underlying_);
        case Case::invalidURLComponents:
            return lhs.components_ == rhs.components_;
        case Case::invalidLoginController:
            return lhs.message_ == rhs.message_ && lhs.expectedType_ == rhs.expectedType_;
        default:
            // invalidRequest, unsupportedResponseType, authorizationPending, slowDown, expiredToken and
            // invalidTarget do not compare their messages; the other cases have none.
            return true;
    }
}

void throw_error(const OAuth2Error& error) {
    throw error;
}

OAuth2Error asOAuth2Error(std::exception_ptr error) {
    if (std::optional<OAuth2Error> known = readForeign(error).oauth2) {
        return *std::move(known);
    }
    return OAuth2Error::nsError(std::move(error));
}

OAuth2Error asRequestError(std::exception_ptr error) {
    ForeignReading reading = readForeign(error);
    if (reading.http && std::get<0>(*reading.http) == platform::http::HttpError::Kind::transport &&
        std::get<1>(*reading.http) == platform::http::UrlErrorCode::cancelled) {
        return OAuth2Error::of(Case::requestCancelled);
    }
    if (reading.oauth2) {
        return *std::move(reading.oauth2);
    }
    return OAuth2Error::nsError(std::move(error));
}

}  // namespace tavit::addin::oauth2
