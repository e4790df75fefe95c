/*
 * Carries the part of an OAuth2 client that the grant flows share: it judges token answers, takes
 * their tokens into clientConfig and ends an authorization. An answer passes a chain of checks,
 * each returning a result, and clientConfig changes only once the whole chain has passed. A flow
 * reports its end through didAuthorize or didFail, which both lead to finish, where the callbacks
 * run and a waiting continuation is resumed. Credentials and tokens move between clientConfig and
 * the keychain as maps of storable items. Signing reads the access token from the same
 * clientConfig, so a request made after a refresh carries the new token.
 */
#include "tavit/addin/oauth2/OAuth2Base.h"

#include <algorithm>
#include <cctype>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/async/SequenceCheck.h"

namespace tavit::addin::oauth2 {

OAuth2Base::OAuth2Base(OAuth2Actor& actor, const OAuth2JSON& settings,
                       std::shared_ptr<platform::keychain::Keychain> keychain)
    : OAuth2Securable(actor, settings, std::move(keychain)), clientConfig(settings) {
    authConfig.ui.title = stringValue(settings, "title");
    // The client secret and the tokens are known to the redaction for as long as the configuration holds
    // them, whoever sets them.
    clientConfig.holdSecretsIn(actor.secrets());
}

// The stored items are filed under the authorize URL, so a change of authorize_uri leads to
// another service name. Without that setting it is the placeholder URL of the configuration.
std::string OAuth2Base::keychainServiceName() const {
    return clientConfig.authorizeURL.string();
}

void OAuth2Base::updateFromKeychainItems(const OAuth2StorableItems& items) {
    // The configuration has no log of its own and hands back messages instead. They name the items
    // found and at most an expiry date, not the values.
    for (const std::string& message : clientConfig.updateFromStorableItems(items)) {
        TAVIT_OAUTH2_DEBUG(log(), message);
    }
    // The two fields say the same thing twice and must agree: a stored client_secret_post turns
    // the flag on, any other method turns it off. Without a stored method, the method chosen
    // before decides.
    clientConfig.secretInBody = clientConfig.endpointAuthMethod == OAuth2EndpointAuthMethod::clientSecretPost;
}

std::optional<OAuth2StorableItems> OAuth2Base::storableCredentialItems() const {
    return clientConfig.storableCredentialItems();
}

std::optional<OAuth2StorableItems> OAuth2Base::storableTokenItems() const {
    return clientConfig.storableTokenItems();
}

void OAuth2Base::forgetClient() {
    OAuth2Securable::forgetClient();
    clientConfig.forgetCredentials();
}

void OAuth2Base::forgetTokens() {
    OAuth2Securable::forgetTokens();
    clientConfig.forgetTokens();
}

platform::http::Request OAuth2Base::request(const std::string& forURL) {
    platform::http::Request request = platform::http::Request::get(forURL);
    // The timeout is set before signing, so the signed copy carries it too.
    request.timeout = std::chrono::seconds(20);
    // Without an access token the request goes out unsigned.
    if (OAuth2Result<platform::http::Request> signedOne = signedCopy(request, *this)) {
        request = *std::move(signedOne);
    }
    return request;
}

// A flow that takes redirects needs its own version, as OAuth2CodeGrant has; this one fails for
// whatever URL it gets.
platform::async::Task<OAuth2Result<void>> OAuth2Base::handleRedirectURL(std::string) {
    co_await platform::async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    co_return platform::fail(OAuth2Error::generic("Abstract class use"));
}

void OAuth2Base::finish(const OAuth2Result<OAuth2JSON>& outcome) {
    // The lambda borrows outcome by reference, so it has to have run before this function returns.
    // The flag is cleared first: a callback that looks at isAuthorizing sees the authorization as
    // over.
    callOnMainThread(actor(), [&] {
        isAuthorizing = false;
        // The internal callback comes before the public one, and both are optional.
        if (internalAfterAuthorizeOrFail) {
            internalAfterAuthorizeOrFail(outcome);
        }
        if (afterAuthorizeOrFail) {
            afterAuthorizeOrFail(outcome);
        }
    });
    // The continuation is moved out and the member emptied before resuming, so one continuation is
    // resumed once and a later call of finish finds none.
    if (doAuthorizeContinuation) {
        auto continuation = std::move(*doAuthorizeContinuation);
        doAuthorizeContinuation.reset();
        continuation.resume(outcome);
    }
}

void OAuth2Base::didAuthorize(const OAuth2JSON& parameters) {
    // Storing comes before finish, so the callbacks run when the tokens have already been handed
    // to the keychain.
    if (useKeychain()) {
        storeTokensToKeychain();
    }
    finish(parameters);
}

// An absent error stands for a cancellation and becomes requestCancelled, so finish gets either
// parameters or a definite error.
void OAuth2Base::didFail(std::optional<OAuth2Error> error) {
    if (error) {
        TAVIT_OAUTH2_DEBUG(log(), error->description());
    } else {
        error = OAuth2Error::of(OAuth2Error::Case::requestCancelled);
    }
    finish(platform::fail(*std::move(error)));
}

void OAuth2Base::abortAuthorization() {
    // When abortTask reports true, nothing is finished here. Otherwise there was no task to end
    // the authorization, and didFail has to do it.
    if (abortTask()) {
        return;
    }
    TAVIT_OAUTH2_DEBUG(log(), "Aborting authorization");
    didFail(std::nullopt);
}

// An answer counts as an error if it has a non-empty error code or, without one, a non-empty
// description. An empty error with an empty description passes. The fallback text matters only
// when there is a code.
OAuth2Result<void> OAuth2Base::assureNoErrorInResponse(const OAuth2JSON& params,
                                                       std::optional<std::string> fallback) {
    const auto code = stringValue(params, "error");
    // The server's texts may echo what was sent: the error carries them blanked of every secret.
    auto text = stringValue(params, "error_description");
    if (text) {
        text = redact(*text);
    }
    if (fallback) {
        fallback = redact(*fallback);
    }
    if (text && !text->empty() && (!code || code->empty())) {
        return platform::fail(OAuth2Error::responseError(*text));
    }
    if (code && !code->empty()) {
        return platform::fail(OAuth2Error::fromResponseError(redact(*code), text, std::move(fallback)));
    }
    return {};
}

// The type is compared without regard to case, so "Bearer" and "BEARER" pass, while "mac" fails
// with the server's spelling in the message. A missing type is an error of its own.
OAuth2Result<void> OAuth2Base::assureCorrectBearerType(const OAuth2JSON& params) {
    const auto type = stringValue(params, "token_type");
    if (!type) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noTokenType));
    }
    std::string lower = *type;
    // The parameter is unsigned because tolower is undefined for negative char values, which bytes
    // above 0x7F can be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower != "bearer") {
        return platform::fail(OAuth2Error::unsupportedTokenType(
            "Only “bearer” token is supported, but received “" + *type + "”"));
    }
    return {};
}

namespace {

// The tokens of an answer are kept and sent only in the forms tokens have.
OAuth2Result<void> assureTokensAreWellFormed(const OAuth2JSON& params) {
    // A token that is absent passes, since an answer need not carry all three; one that is present
    // but empty is refused by isWellFormedToken.
    for (const char* key : {"access_token", "refresh_token", "id_token"}) {
        const std::optional<std::string> token = stringValue(params, key);
        // The limit itself is still allowed. The message names the key and the limit, not the
        // token.
        if (token && token->size() > kLongestToken) {
            return platform::fail(OAuth2Error::generic(std::string("The ") + key +
                                                       " of the answer is longer than " +
                                                       std::to_string(kLongestToken) + " bytes"));
        }
        // The access token alone is held to the stricter form, as it is the one that signedCopy
        // writes into a header. Comparing with a string_view compares the text, not the pointers.
        if (token && !isWellFormedToken(*token, key == std::string_view("access_token"))) {
            return platform::fail(
                OAuth2Error::generic(std::string("The ") + key + " of the answer is of a form no token has"));
        }
    }
    return {};
}

}  // namespace

OAuth2Result<void> OAuth2Base::assureMatchesState(const OAuth2JSON& params) {
    const auto received = stringValue(params, "state");
    // An empty state is refused before the comparison, so it can never match a stored state that
    // is empty.
    if (!received || received->empty()) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::missingState));
    }
    TAVIT_OAUTH2_TRACE(log(),
                       "Checking state, got “" + *received + "”, expecting “" + context->storedState() + "”");
    if (*received != context->storedState()) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::invalidState));
    }
    // Only a match clears the state. A missing or wrong one leaves it in place, and the right
    // redirect can still be accepted afterwards.
    context->clearState();
    return {};
}

OAuth2Result<OAuth2JSON> OAuth2Base::parseAccessTokenResponse(std::string_view data) {
    const OAuth2Result<OAuth2JSON> params = parseJSON(data);
    if (!params) {
        return params;
    }
    return parseAccessTokenResponse(*params);
}

OAuth2Result<OAuth2JSON> OAuth2Base::parseAccessTokenResponse(const OAuth2JSON& params) {
    // In this order, each only after the one before it passed: the state is spent only by an answer
    // without an error.
    OAuth2Result<void> checked = assureNoErrorInResponse(params);
    if (checked) {
        checked = assureCorrectBearerType(params);
    }
    if (checked) {
        checked = assureAccessTokenParamsAreValid(params);
    }
    if (checked) {
        checked = assureTokensAreWellFormed(params);
    }
    if (!checked) {
        return platform::fail(std::move(checked).error());
    }
    // Reached only when all checks passed, so a refused answer leaves the tokens held so far
    // untouched. The configuration reads the normalized keys, while the caller gets the answer as
    // the server sent it.
    clientConfig.updateFromResponse(normalizeAccessTokenResponseKeys(params));
    return params;
}

// Only checks and stores nothing; the two callers differ in what they take from the answer
// afterwards. bearerTypeRequired lets the token exchange pass without a bearer type.
OAuth2Result<void> OAuth2Base::assureRefreshTokenResponse(const OAuth2JSON& params, bool bearerTypeRequired) {
    // In this order, each only after the one before it passed.
    OAuth2Result<void> checked = assureNoErrorInResponse(params);
    if (checked && bearerTypeRequired) {
        checked = assureCorrectBearerType(params);
    }
    if (checked) {
        checked = assureRefreshTokenParamsAreValid(params);
    }
    if (checked) {
        checked = assureTokensAreWellFormed(params);
    }
    return checked;
}

OAuth2Result<OAuth2JSON> OAuth2Base::parseRefreshTokenResponseData(std::string_view data) {
    const OAuth2Result<OAuth2JSON> params = parseJSON(data);
    if (!params) {
        return params;
    }
    OAuth2Result<void> checked = assureRefreshTokenResponse(*params, true);
    if (!checked) {
        return platform::fail(std::move(checked).error());
    }
    // A refresh answer without a new refresh token keeps the old one, because updateFromResponse
    // replaces only the tokens it finds.
    clientConfig.updateFromResponse(normalizeRefreshTokenResponseKeys(*params));
    return params;
}

OAuth2Result<OAuth2JSON> OAuth2Base::parseExchangeRefreshTokenResponseData(std::string_view data) {
    const OAuth2Result<OAuth2JSON> params = parseJSON(data);
    if (!params) {
        return params;
    }
    // A token exchange that issues a refresh token may call its type "N_A" (RFC 8693, 2.2.1): the token
    // is not an access token.
    const auto type = stringValue(*params, "token_type");
    OAuth2Result<void> checked =
        assureRefreshTokenResponse(*params, !type || (*type != "N_A" && *type != "n_a"));
    if (!checked) {
        return platform::fail(std::move(checked).error());
    }
    // Just the refresh token is taken over. updateFromResponse would also replace the access token
    // and reset its expiry, which belong to the token this client already holds.
    if (auto token = stringValue(*params, "refresh_token")) {
        clientConfig.refreshToken = std::move(token);
    }
    return params;
}

// Signs in place by way of a copy, so on failure the request stays as it was.
OAuth2Result<void> sign(platform::http::Request& request, const OAuth2Base& with) {
    OAuth2Result<platform::http::Request> signedOne = signedCopy(request, with);
    if (!signedOne) {
        return platform::fail(std::move(signedOne).error());
    }
    request = *std::move(signedOne);
    return {};
}

OAuth2Result<platform::http::Request> signedCopy(const platform::http::Request& request,
                                                 const OAuth2Base& with) {
    const auto& token = with.clientConfig.accessToken;
    // An empty token counts as none; otherwise the header would go out as "Bearer " with nothing
    // after it.
    if (!token || token->empty()) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noAccessToken));
    }
    platform::http::Request copy = request;
    copy.headers.set("Authorization", "Bearer " + *token);
    return copy;
}

}  // namespace tavit::addin::oauth2
