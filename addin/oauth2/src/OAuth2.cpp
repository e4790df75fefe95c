/*
 * Runs a client's authorization on its actor: an unexpired access token is reused, otherwise the
 * refresh token is tried, and only then is the client registered if needed and the authorize page
 * opened in the browser or embedded. The caller waits on a one-shot continuation until the page
 * fails to open or the continuation kept in the client is resumed. The same code builds the
 * authorize and token endpoint requests and trades the client's tokens for tokens meant for
 * another client or resource. The tokens in clientConfig are the shared state. With refresh token
 * rotation on, a semaphore of one lets a single refresh or exchange run at a time, from reading
 * the token to handling the answer.
 */
#include "tavit/addin/oauth2/OAuth2.h"

#include <chrono>
#include <cstdio>
#include <iterator>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2Constants.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/OneShot.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/text/Codec.h"

namespace tavit::addin::oauth2 {

namespace async = platform::async;

namespace {

// For log lines only: a request without a URL shows as nil instead of leaving a gap in the text.
std::string urlText(const platform::http::Request& request) {
    return request.url.empty() ? std::string("nil") : request.url;
}

// The debug form the two bracketing lines of an exchange are printed in: the text in double quotes, with
// quotes, backslashes and control characters escaped, so that a client id a page sent stays on one line.
std::string debugForm(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            case '\0':
                quoted += "\\0";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char escaped[16];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}",
                                  static_cast<unsigned>(static_cast<unsigned char>(c)));
                    quoted += escaped;
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

void printQuoted(const std::string& text) {
    // Its C0 controls escaped; what is not UTF-8, and the C1 controls, as every printed line shows them.
    std::printf("%s\n", platform::text::utf8_shown(debugForm(text)).c_str());
    // Flushed at once because stdout is usually block-buffered when it is not a terminal, and the
    // line would otherwise show up long after the exchange it marks.
    std::fflush(stdout);
}

// A set iterates in sorted order, so the same values give the same text: b and a print as ["a",
// "b"], and an empty set prints as [].
std::string listText(const std::set<std::string>& values) {
    std::string text = "[";
    for (auto it = values.begin(); it != values.end(); ++it) {
        text += (it == values.begin() ? "\"" : ", \"") + *it + "\"";
    }
    return text + "]";
}

}  // namespace

// The authorizer is made in the body, once the base has been built, because it is handed a
// reference to this client. rotation_ stays null when rotation is off, and the token requests test
// for that before they acquire.
OAuth2::OAuth2(OAuth2Actor& actor, const OAuth2JSON& settings,
               std::shared_ptr<platform::keychain::Keychain> keychain,
               std::shared_ptr<platform::workspace::Workspace> workspace, OAuth2Clocks clocks)
    : OAuth2Base(actor, settings, std::move(keychain)), clocks_(clocks) {
    authorizer = std::make_shared<OAuth2Authorizer>(*this, std::move(workspace));
    if (clientConfig.refreshTokenRotationIsEnabled) {
        rotation_ = std::make_unique<async::AsyncSemaphore>(1);
    }
}

// Ends in one of three ways: with the JSON of a reused or refreshed token, with what the authorize
// page brought back, or with a failure. Errors and cancellation are gathered in outcome, so that
// one place at the end decides whether didFail still has to be called.
async::Task<OAuth2Result<std::optional<OAuth2JSON>>> OAuth2::authorize(OAuth2Params params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    // Nothing suspends between this test and setting the flag, so of two calls on the actor's
    // strand only one can pass. The second gets alreadyAuthorizing and leaves the running flow
    // untouched.
    if (isAuthorizing) {
        co_return platform::fail(OAuth2Error::of(OAuth2Error::Case::alreadyAuthorizing));
    }
    isAuthorizing = true;
    TAVIT_OAUTH2_DEBUG(log(), "Starting authorization");
    std::optional<OAuth2Result<std::optional<OAuth2JSON>>> outcome;
    try {
        OAuth2Result<std::optional<OAuth2JSON>> kept = co_await tryToObtainAccessTokenIfNeeded(params);
        // Two layers are tested: the result must hold no error, and the optional inside must be
        // filled. An empty JSON object still counts as filled, which is how an unexpired token
        // ends the flow here; an empty optional means that the user has to log in.
        if (kept && *kept) {
            didAuthorize(**kept);
            co_return kept;
        }
        if (!kept) {
            outcome.emplace(platform::fail(std::move(kept).error()));
        } else {
            // Registration comes before the authorize page because the authorize request needs the
            // client id that registering may provide.
            const OAuth2Result<std::optional<OAuth2JSON>> registered = co_await registerClientIfNeeded();
            if (!registered) {
                outcome.emplace(platform::fail(registered.error()));
            } else {
                outcome.emplace(co_await doAuthorize(params));
            }
        }
    } catch (const async::TaskCancelled&) {
        // The flow was stopped while it waited: the authorization ends as a failure all the same.
        outcome.emplace(platform::fail(OAuth2Error::nsError(std::current_exception())));
    }
    // A flow that ended through didFail (the user cancelled the authorize window, the redirect carried an
    // error) has reported its failure already: the callbacks hear of every authorization once.
    if (!*outcome && isAuthorizing) {
        didFail(outcome->error());
    }
    co_return std::move(*outcome);
}

// A missing or empty token is never unexpired. A token without an expiry date is judged by
// accessTokenAssumeUnexpired alone. With a date the comparison is strict: a token that expires at
// 12:00:00 is already expired when the clock reads 12:00:00.
bool OAuth2::hasUnexpiredAccessToken() {
    const auto& token = clientConfig.accessToken;
    if (!token || token->empty()) {
        return false;
    }
    if (!clientConfig.accessTokenExpiry) {
        return clientConfig.accessTokenAssumeUnexpired;
    }
    return *clientConfig.accessTokenExpiry > clocks_.wall.system_now();
}

// The optional in the result tells the caller what to do next: filled means that an access token
// is at hand, empty means that a login is needed, and an error ends the authorization.
async::Task<OAuth2Result<std::optional<OAuth2JSON>>> OAuth2::tryToObtainAccessTokenIfNeeded(
    OAuth2Params params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    if (hasUnexpiredAccessToken()) {
        TAVIT_OAUTH2_DEBUG(log(), "Have an apparently unexpired access token");
        // Nothing was received from a server, so the object is empty, but the optional is filled:
        // authorize() takes that as success.
        co_return std::optional<OAuth2JSON>(OAuth2JSON{});
    }
    TAVIT_OAUTH2_DEBUG(log(), "No access token, checking if a refresh token is available");
    std::optional<OAuth2Result<OAuth2JSON>> attempted;
    try {
        attempted.emplace(co_await doRefreshToken(std::move(params)));
    } catch (const async::TaskCancelled&) {
        // Stopped while the refresh waited (for its delegate, on the main thread).
        attempted.emplace(platform::fail(OAuth2Error::nsError(std::current_exception())));
    }
    OAuth2Result<OAuth2JSON>& refreshed = *attempted;
    if (refreshed) {
        co_return std::optional<OAuth2JSON>(*std::move(refreshed));
    }
    const OAuth2Error& converted = refreshed.error();
    TAVIT_OAUTH2_DEBUG(log(), "Error refreshing token: " + converted.description());
    // These three kinds say that the client has no usable identity or refresh token, which
    // registering and logging in can mend, so they become an empty optional. Any other error is
    // passed on. For example, a 400 answer that names no error clears the refresh token and fails
    // this attempt; the next one finds no refresh token, gets noRefreshToken and goes on to the
    // login.
    switch (converted.kind()) {
        case OAuth2Error::Case::unauthorizedClient:
        case OAuth2Error::Case::noClientId:
        case OAuth2Error::Case::noRefreshToken:
            co_return std::optional<OAuth2JSON>();
        default:
            co_return platform::fail(converted);
    }
}

// Gives an empty optional when there is nothing to do: the client already has an id, or this kind
// of client needs none. Only a client that must have an id and lacks one needs a registration URL,
// and its absence is then an error.
async::Task<OAuth2Result<std::optional<OAuth2JSON>>> OAuth2::registerClientIfNeeded() {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    if (clientConfig.clientId || !clientIdMandatory()) {
        co_return std::optional<OAuth2JSON>();
    }
    if (!clientConfig.registrationURL) {
        co_return platform::fail(OAuth2Error::of(OAuth2Error::Case::noRegistrationURL));
    }
    std::shared_ptr<OAuth2DynReg> registrar;
    // The application's hook may supply a registrar of its own; when no hook is set, or it returns
    // null, the default below is used.
    if (onBeforeDynamicClientRegistration) {
        registrar = onBeforeDynamicClientRegistration(*clientConfig.registrationURL);
    }
    if (!registrar) {
        // The library's own registrar: no extra headers, refresh tokens allowed.
        registrar = std::make_shared<OAuth2DynReg>();
    }
    OAuth2Result<OAuth2JSON> registered = co_await registrar->registerClient(shared_from_this());
    if (!registered) {
        co_return platform::fail(std::move(registered).error());
    }
    co_return std::optional<OAuth2JSON>(*std::move(registered));
}

// Opens the authorize page in a task of its own and waits for the parameters. The wait outlasts
// the opening: once the page is open, this coroutine sleeps until someone resumes
// doAuthorizeContinuation.
async::Task<OAuth2Result<std::optional<OAuth2JSON>>> OAuth2::doAuthorize(OAuth2Params params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    if (doAuthorizeContinuation) {
        // A caller may not be left waiting for ever on a replaced continuation: the earlier one ends.
        auto earlier = std::move(*doAuthorizeContinuation);
        // Cleared before the resume, so that whatever the earlier caller does when it wakes finds
        // no continuation that has already been used.
        doAuthorizeContinuation.reset();
        earlier.resume(platform::fail(OAuth2Error::of(OAuth2Error::Case::requestCancelled)));
    }
    // The one-shot is passed by value and also awaited here: its copies share one result, so
    // resuming the copy that openAuthorizePage keeps wakes this coroutine.
    async::OneShot<OAuth2Result<OAuth2JSON>> continuation;
    actor().scope().spawn(actor().executor(),
                          openAuthorizePage(shared_from_this(), continuation, std::move(params)));
    OAuth2Result<OAuth2JSON> parameters = co_await continuation;
    if (!parameters) {
        co_return platform::fail(std::move(parameters).error());
    }
    co_return std::optional<OAuth2JSON>(*std::move(parameters));
}

// Takes the client as a shared pointer because the task runs in the actor's scope and must keep
// the client alive by itself. Its own failure has no caller to return to, so every outcome has to
// reach the continuation.
async::Task<void> OAuth2::openAuthorizePage(std::shared_ptr<OAuth2> self,
                                            async::OneShot<OAuth2Result<OAuth2JSON>> continuation,
                                            OAuth2Params params) {
    std::optional<OAuth2Result<void>> opened;
    try {
        if (self->authConfig.authorizeEmbedded) {
            opened.emplace(co_await self->doAuthorizeEmbedded(self->authConfig, std::move(params)));
        } else {
            opened.emplace(self->doOpenAuthorizeURLInBrowser(params));
        }
    } catch (const async::TaskCancelled&) {
        // Stopped while the page was being opened: the waiting caller hears of it.
        opened.emplace(platform::fail(OAuth2Error::nsError(std::current_exception())));
    }
    // Exactly one of two things happens: a page that did not open resumes the caller now, and an
    // open page leaves the continuation in the client for later. Doing neither would leave
    // doAuthorize() waiting.
    if (!*opened) {
        continuation.resume(platform::fail(opened->error()));
    } else {
        self->doAuthorizeContinuation = continuation;
    }
}

OAuth2Result<void> OAuth2::doOpenAuthorizeURLInBrowser(const OAuth2Params& params) {
    const OAuth2Result<platform::url::Url> url = authorizeURL(params);
    if (!url) {
        return platform::fail(url.error());
    }
    TAVIT_OAUTH2_DEBUG(log(), "Opening authorize URL in system browser: " + url->string());
    return authorizer->openAuthorizeURLInBrowser(*url);
}

// The settings are taken by value, so a change to the client's authConfig while the page is being
// opened does not reach this attempt.
async::Task<OAuth2Result<void>> OAuth2::doAuthorizeEmbedded(OAuth2AuthConfig config, OAuth2Params params) {
    const OAuth2Result<platform::url::Url> url = authorizeURL(params);
    if (!url) {
        co_return platform::fail(url.error());
    }
    TAVIT_OAUTH2_DEBUG(log(), "Opening authorize URL embedded: " + url->string());
    co_return co_await authorizer->authorizeEmbedded(std::move(config), *url);
}

OAuth2Result<platform::url::Url> OAuth2::authorizeURL(const OAuth2Params& params) {
    return authorizeURL(std::nullopt, std::nullopt, params);
}

OAuth2Result<platform::url::Url> OAuth2::authorizeURL(std::optional<std::string> redirect,
                                                      std::optional<std::string> scope,
                                                      const OAuth2Params& params) {
    // A redirect passed in wins over the configured one; with neither, no request is built.
    std::optional<std::string> chosen = redirect ? redirect : clientConfig.redirect;
    if (!chosen) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noRedirectURL));
    }
    const OAuth2Result<OAuth2AuthRequest> request = authorizeRequest(*chosen, std::move(scope), params);
    if (!request) {
        return platform::fail(request.error());
    }
    // Recorded only after the request was built, so a failed attempt leaves the earlier value in
    // place. It has to be the redirect that was sent, since OAuth 2.0 requires the code exchange
    // to repeat the same redirect_uri.
    context->redirectURL = *chosen;
    return request->asURL();
}

// Builds the GET request for the authorize page. The client id is checked first, so a client
// without one fails before a state or code verifier is made. Response type, scope and client id
// are left out when there is none to send.
OAuth2Result<OAuth2AuthRequest> OAuth2::authorizeRequest(std::string redirect,
                                                         std::optional<std::string> scope,
                                                         const OAuth2Params& params) {
    if (OAuth2Result<void> identified = requireClientId(); !identified) {
        return platform::fail(std::move(identified).error());
    }
    OAuth2Result<std::string> state = context->state();
    if (!state) {
        return platform::fail(std::move(state).error());
    }
    const auto& clientId = clientConfig.clientId;
    OAuth2AuthRequest request(clientConfig.authorizeURL, OAuth2HTTPMethod::GET);
    request.params.set("redirect_uri", std::move(redirect));
    request.params.set("state", *std::move(state));
    if (clientId) {
        request.params.set("client_id", *clientId);
    }
    if (auto type = responseType()) {
        request.params.set("response_type", *type);
    }
    if (auto chosen = scope ? scope : clientConfig.scope) {
        request.params.set("scope", *chosen);
    }
    if (clientConfig.safariCancelWorkaround) {
        // Seconds since 2001-01-01 00:00:00 UTC.
        constexpr std::chrono::seconds kReferenceDate{978307200};
        // For example, at Unix time 1000000000 the difference is 21692800 seconds, and
        // std::to_string prints it with six decimals, as 21692800.000000.
        const std::chrono::duration<double> since =
            clocks_.wall.system_now().time_since_epoch() - std::chrono::duration<double>(kReferenceDate);
        request.params.set("swa", std::to_string(since.count()));
    }
    if (clientConfig.useProofKeyForCodeExchange) {
        // The verifier has to be generated before the challenge is read, because the challenge is
        // derived from it. Only the challenge and its method go into the URL; the verifier is kept
        // back for the token request, as PKCE requires.
        if (OAuth2Result<void> generated = context->generateCodeVerifier(); !generated) {
            return platform::fail(std::move(generated).error());
        }
        request.params.set("code_challenge", context->codeChallenge());
        request.params.set("code_challenge_method", context->codeChallengeMethod);
    }
    request.addParams(params);
    return request;
}

// Picks the address in order: the endpoint given, then tokenURL, then authorizeURL. A refresh
// passes refreshURL, so with that unset and tokenURL set it goes to tokenURL; the token exchanges
// name no endpoint and start at tokenURL.
OAuth2AuthRequest OAuth2::tokenEndpointRequest(std::string_view grantType,
                                               const std::optional<platform::url::Url>& endpoint) const {
    OAuth2AuthRequest request(endpoint                ? *endpoint
                              : clientConfig.tokenURL ? *clientConfig.tokenURL
                                                      : clientConfig.authorizeURL,
                              OAuth2HTTPMethod::POST);
    request.params.set("grant_type", std::string(grantType));
    return request;
}

// An empty id is refused like a missing one, but only for clients that must have an id. The
// authorize and refresh requests depend on this check; the token exchanges instead send the id
// when there is one.
OAuth2Result<void> OAuth2::requireClientId() const {
    const auto& clientId = clientConfig.clientId;
    if (clientIdMandatory() && (!clientId || clientId->empty())) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noClientId));
    }
    return {};
}

OAuth2Result<OAuth2AuthRequest> OAuth2::tokenRequestForTokenRefresh(const OAuth2Params& params) {
    if (OAuth2Result<void> identified = requireClientId(); !identified) {
        return platform::fail(std::move(identified).error());
    }
    const auto& clientId = clientConfig.clientId;
    const auto& refreshToken = clientConfig.refreshToken;
    // An empty token counts as none, so no request goes out with a blank refresh_token. The
    // resulting noRefreshToken is one of the kinds that lead on to a login.
    if (!refreshToken || refreshToken->empty()) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noRefreshToken));
    }
    OAuth2AuthRequest request = tokenEndpointRequest(OAuth2GrantTypes::refreshToken, clientConfig.refreshURL);
    request.params.set("refresh_token", *refreshToken);
    if (clientId) {
        request.params.set("client_id", *clientId);
    }
    if (const auto& resources = clientConfig.resourceURIs) {
        request.params.setMultiple("resource",
                                   std::vector<std::string>(resources->begin(), resources->end()));
    }
    request.addParams(params);
    return request;
}

// Looks for a reason inside the body of a failed answer. Success here means only that the body is
// JSON, reports no error and passes the bearer type check; the callers then fall back to the
// status. A body that is not JSON, such as an HTML page from a proxy, fails with the parse error
// instead.
OAuth2Result<void> OAuth2::assureNoErrorInFailedAnswer(std::string_view data) {
    const OAuth2Result<OAuth2JSON> answer = parseJSON(data);
    if (!answer) {
        return platform::fail(answer.error());
    }
    if (OAuth2Result<void> reported = assureNoErrorInResponse(*answer); !reported) {
        return reported;
    }
    return assureCorrectBearerType(*answer);
}

OAuth2Error OAuth2::failedStatus(int status) {
    return OAuth2Error::generic("Failed with status " + std::to_string(status));
}

// Hands back the body of an answer with a status below 400. From 400 on it always fails, and
// spentToken, a reference into clientConfig, decides what the next attempt can use: it is cleared
// only when the body gives no error of its own. A transport failure, a named error or a body that
// is no JSON leaves the token in place.
OAuth2Result<std::string> OAuth2::tokenAnswerBody(const OAuth2Response& response,
                                                  OAuth2SecretValue& spentToken) {
    OAuth2Result<std::string> data = response.responseData();
    if (!data || response.response.status < 400) {
        return data;
    }
    const OAuth2Result<void> named = assureNoErrorInFailedAnswer(*data);
    if (!named) {
        return platform::fail(named.error());
    }
    spentToken.reset();
    return platform::fail(failedStatus(response.response.status));
}

// Makes the same choice between the named error and the status as tokenAnswerBody, but clears no
// token. The caller must already know that the answer failed, since an error comes back in every
// case.
OAuth2Error OAuth2::failedAnswerError(std::string_view data, int status) {
    const OAuth2Result<void> named = assureNoErrorInFailedAnswer(data);
    return named ? failedStatus(status) : named.error();
}

async::Task<OAuth2Result<OAuth2JSON>> OAuth2::doRefreshToken(OAuth2Params params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    // Acquired before the request is built, because building reads the refresh token. With
    // rotation a token is good for one use: two refreshes at once would both send the same one,
    // whereas a waiting one reads the token its predecessor left.
    if (rotation_) {
        co_await rotation_->acquire();
    }
    const OAuth2RotationPermit permit(rotation_.get());
    // urlRequest takes the builder's result as it is, so a missing client id or refresh token also
    // ends at the check below.
    const OAuth2Result<platform::http::Request> request =
        urlRequest(tokenRequestForTokenRefresh(params), *this);
    if (!request) {
        co_return platform::fail(request.error());
    }
    TAVIT_OAUTH2_DEBUG(log(), "Using refresh token to receive access token from " + urlText(*request));
    const OAuth2Response response = co_await perform(*request);
    const OAuth2Result<std::string> data = tokenAnswerBody(response, clientConfig.refreshToken);
    if (!data) {
        co_return platform::fail(data.error());
    }
    OAuth2Result<OAuth2JSON> json = parseRefreshTokenResponseData(*data);
    if (!json) {
        co_return json;
    }
    TAVIT_OAUTH2_DEBUG(log(), std::string("Did use refresh token for access token [") +
                                  (clientConfig.accessToken ? "true" : "false") + "]");
    // Reached only after the answer was parsed, so a failed refresh does not overwrite the stored
    // item.
    if (useKeychain()) {
        storeTokensToKeychain();
    }
    co_return json;
}

// A token exchange (RFC 8693) in which the client's refresh token is the subject and a refresh
// token for the audience is asked for.
OAuth2Result<OAuth2AuthRequest> OAuth2::tokenRequestForExchangeRefreshToken(
    const std::string& audienceClientId, const OAuth2Params& params) {
    const auto& refreshToken = clientConfig.refreshToken;
    if (!refreshToken || refreshToken->empty()) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noRefreshToken));
    }
    OAuth2AuthRequest request = tokenEndpointRequest(OAuth2GrantTypes::tokenExchange);
    request.params.set("audience", audienceClientId);
    request.params.set("requested_token_type", std::string(OAuth2TokenTypeIdentifiers::refreshToken));
    request.params.set("subject_token", *refreshToken);
    request.params.set("subject_token_type", std::string(OAuth2TokenTypeIdentifiers::refreshToken));
    // A public client identifies itself at the token endpoint (RFC 6749, 3.2.1): a server refuses an
    // exchange that names no client. A client with a secret authenticates instead, and the request
    // builder then moves the identifier into the Basic credentials.
    if (const auto& clientId = clientConfig.clientId; clientId && !clientId->empty()) {
        request.params.set("client_id", *clientId);
    }
    request.addParams(params);
    return request;
}

async::Task<OAuth2Result<std::string>> OAuth2::doExchangeRefreshToken(std::string audienceClientId,
                                                                      std::string traceId,
                                                                      OAuth2Params params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    // Shares the semaphore with doRefreshToken, because this exchange sends the same refresh token
    // and its answer may replace it.
    if (rotation_) {
        co_await rotation_->acquire();
    }
    const OAuth2RotationPermit permit(rotation_.get());
    printQuoted("[doExchangeRefreshToken] Started for " + audienceClientId);
    OAuth2Result<std::string> exchanged = co_await exchangeRefreshToken(audienceClientId, traceId, params);
    if (!exchanged) {
        TAVIT_OAUTH2_DEBUG(log(), "Error exchanging refresh in [trace=" + traceId +
                                      "] token: " + exchanged.error().description());
        co_return exchanged;
    }
    TAVIT_OAUTH2_DEBUG(log(), "Did use refresh token for exchanging refresh token [trace=" + traceId + "]");
    printQuoted("[doExchangeRefreshToken] Ended for " + audienceClientId);
    co_return exchanged;
}

// Must run with the permit already held by doExchangeRefreshToken. It must not acquire the
// semaphore itself: with a count of one it would wait for its own caller.
async::Task<OAuth2Result<std::string>> OAuth2::exchangeRefreshToken(std::string audienceClientId,
                                                                    std::string traceId,
                                                                    OAuth2Params params) {
    const OAuth2Result<platform::http::Request> request =
        urlRequest(tokenRequestForExchangeRefreshToken(audienceClientId, params), *this);
    if (!request) {
        co_return platform::fail(request.error());
    }
    TAVIT_OAUTH2_DEBUG(log(), "Exchanging refresh token for client with ID " + audienceClientId + " from " +
                                  urlText(*request) + " [trace=" + traceId + "]");
    const OAuth2Response response = co_await perform(*request);
    const OAuth2Result<std::string> data = tokenAnswerBody(response, clientConfig.refreshToken);
    if (!data) {
        co_return platform::fail(data.error());
    }
    const OAuth2Result<OAuth2JSON> answer = parseExchangeRefreshTokenResponseData(*data);
    if (!answer) {
        co_return platform::fail(answer.error());
    }
    // The answer may have rotated the subject token: its replacement is kept at once, also when the rest
    // of the answer is unusable, or the next start would load a token the server has replaced.
    if (useKeychain() && stringValue(*answer, "refresh_token")) {
        storeTokensToKeychain();
    }
    // The new refresh token is read from access_token: RFC 8693 returns the issued token under
    // that name whatever its type.
    std::optional<std::string> exchanged = stringValue(*answer, "access_token");
    if (!exchanged) {
        co_return platform::fail(OAuth2Error::generic(
            "Exchange refresh token didn't return exchanged refresh token (response.access_token) "
            "[trace=" +
            traceId + "]"));
    }
    co_return std::move(*exchanged);
}

OAuth2Result<OAuth2AuthRequest> OAuth2::tokenRequestForExchangeAccessTokenForResource(
    const OAuth2Params& params) {
    const auto& accessToken = clientConfig.accessToken;
    if (!accessToken || accessToken->empty()) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noAccessToken));
    }
    const auto& resources = clientConfig.resourceURIs;
    if (!resources || resources->empty()) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noResourceURI));
    }
    OAuth2AuthRequest request = tokenEndpointRequest(OAuth2GrantTypes::tokenExchange);
    request.params.setMultiple("resource", std::vector<std::string>(resources->begin(), resources->end()));
    request.params.set("scope", clientConfig.scope);
    request.params.set("requested_token_type", std::string(OAuth2TokenTypeIdentifiers::accessToken));
    request.params.set("subject_token", *accessToken);
    request.params.set("subject_token_type", std::string(OAuth2TokenTypeIdentifiers::accessToken));
    // As for the refresh-token exchange: a public client names itself.
    if (const auto& clientId = clientConfig.clientId; clientId && !clientId->empty()) {
        request.params.set("client_id", *clientId);
    }
    request.addParams(params);
    return request;
}

async::Task<OAuth2Result<std::string>> OAuth2::doExchangeAccessTokenForResource(OAuth2Params params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    // With rotation on, this also waits its turn, although it sends the access token. A refresh
    // finishing during the request could otherwise put a new access token in place, and a failed
    // answer here would then clear that one.
    if (rotation_) {
        co_await rotation_->acquire();
    }
    const OAuth2RotationPermit permit(rotation_.get());
    OAuth2Result<std::string> exchanged = co_await exchangeAccessTokenForResource(std::move(params));
    if (!exchanged) {
        TAVIT_OAUTH2_DEBUG(
            log(), "Error exchanging access token for resource(s): " + exchanged.error().description());
    }
    co_return exchanged;
}

async::Task<OAuth2Result<std::string>> OAuth2::exchangeAccessTokenForResource(OAuth2Params params) {
    // The request builder checks this too, but looks at the access token first; with both missing,
    // the caller hears noResourceURI because of this earlier test. The log line below also relies
    // on it when it dereferences resourceURIs.
    if (!clientConfig.resourceURIs || clientConfig.resourceURIs->empty()) {
        co_return platform::fail(OAuth2Error::of(OAuth2Error::Case::noResourceURI));
    }
    const OAuth2Result<platform::http::Request> request =
        urlRequest(tokenRequestForExchangeAccessTokenForResource(params), *this);
    if (!request) {
        co_return platform::fail(request.error());
    }
    TAVIT_OAUTH2_DEBUG(log(), "Exchanging access token for resource(s) " +
                                  listText(*clientConfig.resourceURIs) + " from " + urlText(*request));
    const OAuth2Response response = co_await perform(*request);
    // Here the token at stake is the access token. If a failed answer clears it,
    // hasUnexpiredAccessToken() turns false and the next authorize() tries the refresh token.
    const OAuth2Result<std::string> data = tokenAnswerBody(response, clientConfig.accessToken);
    if (!data) {
        co_return platform::fail(data.error());
    }
    const OAuth2Result<OAuth2JSON> answer = parseAccessTokenResponse(*data);
    if (!answer) {
        co_return platform::fail(answer.error());
    }
    // The exchanged token is returned to the caller; unlike a refresh, this path does not store
    // tokens to the keychain.
    std::optional<std::string> exchanged = stringValue(*answer, "access_token");
    if (!exchanged) {
        co_return platform::fail(
            OAuth2Error::generic("Exchange access token for resource didn't return exchanged access token "
                                 "(response.access_token)"));
    }
    co_return std::move(*exchanged);
}

}  // namespace tavit::addin::oauth2
