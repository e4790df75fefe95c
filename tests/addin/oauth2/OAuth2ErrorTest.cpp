/*
 * Pins down how OAuth2Error is built, described and compared. Server codes go through
 * fromResponseError, which picks a case and a text; exceptions of other kinds go through
 * asOAuth2Error, which wraps them as nsError and keeps the original. Equality is checked for both
 * routes, because other tests and callers compare errors by value and not by identity.
 */
#include "tavit/addin/oauth2/OAuth2Error.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tavit/http/HttpError.h"

namespace tavit::addin::oauth2 {
namespace {

using Case = OAuth2Error::Case;

// Expected for a missing and for an empty description, so the table can name the same text twice.
const char* const kInvalidGrantText =
    "The authorization grant or refresh token is invalid, expired, revoked, does not match the redirection "
    "URI "
    "used in the authorization request, or was issued to another client.";

TEST(OAuth2ErrorTest, MapsServerCodesOntoCasesAndTheRestOntoResponseError) {
    // One server answer and what must come of it. The fallback is the caller's own text, used when
    // the server sent no description.
    struct Row {
        const char* code;
        std::optional<std::string> description;
        std::optional<std::string> fallback;
        Case kind;
        std::string text;
    };
    // The text is chosen in order: the server's description, then for an unmapped code the
    // fallback, then the code itself. For invalid_client that gives "described", "fallback text"
    // and "Authorization error: invalid_client". An empty description of invalid_grant counts as
    // none, and codes are matched by exact case, so Invalid_Grant is not mapped.
    const Row rows[] = {
        // The server's description is carried for every case it can come with.
        {"invalid_request", "bad", std::nullopt, Case::invalidRequest, "bad"},
        {"invalid_request", std::nullopt, std::nullopt, Case::invalidRequest,
         "The request is missing a required parameter, includes an invalid parameter value, includes a "
         "parameter "
         "more than once, or is otherwise malformed."},
        {"unauthorized_client", std::nullopt, std::nullopt, Case::unauthorizedClient, "Unauthorized"},
        {"access_denied", "no", std::nullopt, Case::accessDenied, "no"},
        {"unsupported_response_type", std::nullopt, std::nullopt, Case::unsupportedResponseType,
         "The authorization server does not support obtaining an access token using this method."},
        {"invalid_scope", std::nullopt, std::nullopt, Case::invalidScope,
         "The requested scope is invalid, unknown, or malformed."},
        {"server_error", "db down", std::nullopt, Case::serverError, "db down"},
        {"server_error", std::nullopt, std::nullopt, Case::serverError,
         "The authorization server encountered an unexpected condition that prevented it from fulfilling the "
         "request."},
        {"temporarily_unavailable", "later", std::nullopt, Case::temporarilyUnavailable, "later"},
        {"invalid_grant", std::nullopt, std::nullopt, Case::invalidGrant, kInvalidGrantText},
        {"invalid_grant", "revoked", std::nullopt, Case::invalidGrant, "revoked"},
        {"invalid_grant", "", std::nullopt, Case::invalidGrant, kInvalidGrantText},
        {"authorization_pending", std::nullopt, std::nullopt, Case::authorizationPending,
         "The authorization request is still pending as the end user hasn't yet completed the "
         "user-interaction "
         "steps."},
        {"slow_down", std::nullopt, std::nullopt, Case::slowDown,
         "The authorization request is still pending and polling should continue, but the interval must be "
         "increased by 5 seconds for this and all subsequent requests."},
        {"expired_token", std::nullopt, std::nullopt, Case::expiredToken,
         "The \"device_code\" has expired, and the device authorization session has concluded."},
        {"invalid_target", std::nullopt, std::nullopt, Case::invalidTarget,
         "The requested resource is invalid, missing, unknown, or malformed."},
        {"invalid_client", std::nullopt, "fallback text", Case::responseError, "fallback text"},
        {"invalid_client", "described", "fallback text", Case::responseError, "described"},
        {"invalid_client", std::nullopt, std::nullopt, Case::responseError,
         "Authorization error: invalid_client"},
        {"Invalid_Grant", std::nullopt, std::nullopt, Case::responseError,
         "Authorization error: Invalid_Grant"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        const OAuth2Error error = OAuth2Error::fromResponseError(row.code, row.description, row.fallback);
        EXPECT_EQ(error.kind(), row.kind);
        EXPECT_EQ(error.description(), row.text);
        // Code that catches a plain std::exception must see the same text as description() gives.
        EXPECT_STREQ(error.what(), row.text.c_str());
    }
}

TEST(OAuth2ErrorTest, EqualityComparesTheMessagesOnlyWhereTheyMatter) {
    // slowDown and authorizationPending are equal whatever their message, so a polling caller can
    // compare against the bare case.
    EXPECT_EQ(OAuth2Error::slowDown("wait"), OAuth2Error::slowDown());
    EXPECT_EQ(OAuth2Error::authorizationPending("a"), OAuth2Error::authorizationPending("b"));
    // For invalidGrant the message counts. An empty message also differs from an absent one,
    // although in the table above both lead to the same text.
    EXPECT_NE(OAuth2Error::invalidGrant("revoked"), OAuth2Error::invalidGrant());
    EXPECT_EQ(OAuth2Error::invalidGrant(), OAuth2Error::invalidGrant());
    EXPECT_NE(OAuth2Error::invalidGrant(""), OAuth2Error::invalidGrant());
    EXPECT_EQ(OAuth2Error::of(Case::noRegistrationURL), OAuth2Error::of(Case::noRegistrationURL));
    EXPECT_NE(OAuth2Error::of(Case::noClientId), OAuth2Error::of(Case::noClientSecret));
    EXPECT_EQ(OAuth2Error::generic("x"), OAuth2Error::generic("x"));
    // The same text under another case is another error.
    EXPECT_NE(OAuth2Error::generic("x"), OAuth2Error::responseError("x"));
    // Both type names take part in the comparison, not just the first.
    EXPECT_NE(OAuth2Error::invalidLoginController("A", "B"), OAuth2Error::invalidLoginController("A", "C"));
    EXPECT_EQ(OAuth2Error::invalidLoginController("A", "B").description(),
              "The login controller of type A cannot be displayed. Expecting a B.");
    EXPECT_EQ(OAuth2Error::invalidRedirectURL("myapp:/cb").description(), "Invalid redirect URL: myapp:/cb");
    EXPECT_EQ(OAuth2Error::invalidAuthorizationConfiguration("no").description(),
              "Invalid authorization configuration: no");
    // of() builds an error from the case alone; generic is refused because it needs a text. The
    // cast discards the result on purpose.
    EXPECT_THROW(static_cast<void>(OAuth2Error::of(Case::generic)), std::invalid_argument);
}

TEST(OAuth2ErrorTest, OtherErrorsBecomeNsErrorWithTheirOwnText) {
    const OAuth2Error known = OAuth2Error::slowDown();
    // An OAuth2Error comes back as it is and is not wrapped a second time, so its case remains
    // visible to the caller.
    EXPECT_EQ(asOAuth2Error(std::make_exception_ptr(known)), known);

    const auto timedOut = std::make_exception_ptr(
        platform::http::HttpError::transport(platform::http::UrlErrorCode::timed_out, "u"));
    const OAuth2Error converted = asOAuth2Error(timedOut);
    EXPECT_EQ(converted.kind(), Case::nsError);
    // Exception pointers are equal when they refer to the same object, so this shows that the
    // original is kept and not a copy.
    EXPECT_EQ(converted.underlying(), timedOut);
    EXPECT_EQ(converted.description(), "the request timed out (-1001)");
    // Two separately made transport errors with the same code are equal, so the comparison looks
    // into the wrapped errors. The next check changes the code and expects a difference.
    EXPECT_EQ(converted, asOAuth2Error(std::make_exception_ptr(platform::http::HttpError::transport(
                             platform::http::UrlErrorCode::timed_out, "u"))));
    EXPECT_NE(converted, asOAuth2Error(std::make_exception_ptr(platform::http::HttpError::transport(
                             platform::http::UrlErrorCode::not_connected_to_internet, "u"))));

    // Of another origin: the same type and text are equal; a thrown value that is no exception is an
    // unknown error equal to nothing but itself.
    const OAuth2Error failed = asOAuth2Error(std::make_exception_ptr(std::runtime_error("disk full")));
    EXPECT_EQ(failed.description(), "disk full");
    EXPECT_EQ(failed, asOAuth2Error(std::make_exception_ptr(std::runtime_error("disk full"))));
    // Same text, other exception type: not equal.
    EXPECT_NE(failed, asOAuth2Error(std::make_exception_ptr(std::logic_error("disk full"))));
    // An int carries no what() to read, hence the fixed text. Two throws of 42 make two exception
    // objects, and with nothing else to compare they stay different.
    const OAuth2Error odd = asOAuth2Error(std::make_exception_ptr(42));
    EXPECT_EQ(odd.description(), "unknown error");
    EXPECT_EQ(odd, odd);
    EXPECT_NE(odd, asOAuth2Error(std::make_exception_ptr(42)));
}

}  // namespace
}  // namespace tavit::addin::oauth2
