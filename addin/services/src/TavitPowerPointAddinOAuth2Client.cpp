/*
 * Sets up an OAuth2 client for the add-in and supplies its token refresh. Settings are built from
 * the caller's headers and context, and the resource can be switched later, which drops the access
 * token. A refresh enters through the one-argument doRefreshToken, which queues on the rotation
 * semaphore if there is one, and then runs the overload that does the work. That overload obtains
 * a refresh token from the delegate if none is stored, sends the request and sorts the answer.
 * Both work on the shared clientConfig, so they first move to the actor's executor.
 */
#include "tavit/addin/services/TavitPowerPointAddinOAuth2Client.h"

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/services/OAuth2LogRelay.h"
#include "tavit/async/SequenceCheck.h"

namespace tavit::addin::services {

namespace async = platform::async;
using common::JSONValue;
using common::environment::Environment;
using oauth2::OAuth2Actor;
using oauth2::OAuth2Error;
using oauth2::OAuth2JSON;
using platform::log::LogSite;

namespace {

OAuth2JSON addinSettings(const std::map<std::string, std::string>& headers,
                         const common::endpoints::SignInBases& signIn, Environment environment) {
    // Filled one by one: gcc 12 sees uninitialised storage in a braced list of JSON values.
    OAuth2JSON settings;
    settings.emplace("client_id",
                     JSONValue::string(std::string(TavitPowerPointAddinOAuth2Client::kClientId)));
    // The path is appended as it stands, so the sign-in base has to end in a slash already.
    settings.emplace("token_uri", JSONValue::string(signIn.of(environment) + "oauth2/token"));
    settings.emplace("scope", JSONValue::string(std::string(kTavitOAuth2Scope)));
    settings.emplace("headers", headersSetting(headers));
    settings.emplace("token_assume_unexpired", JSONValue::boolean(false));
    settings.emplace("keychain", JSONValue::boolean(false));
    return settings;
}

}  // namespace

// The host must come without a trailing slash, because one is added here. An account with
// identifier "42" gives the host followed by "/accounts/42". Any kind other than account falls
// under "events/", and any environment other than production uses the staging host.
std::string OAuth2Resource::url(Environment environment,
                                const common::endpoints::ServiceApiHosts& hosts) const {
    const std::string& base = environment == Environment::production ? hosts.production : hosts.staging;
    return base + "/" + (kind == Kind::account ? "accounts/" : "events/") + identifier;
}

std::shared_ptr<TavitPowerPointAddinOAuth2Client> TavitPowerPointAddinOAuth2Client::make(
    oauth2::OAuth2Actor& actor, std::map<std::string, std::string> headers, TavitOAuth2Context context) {
    return std::make_shared<TavitPowerPointAddinOAuth2Client>(actor, std::move(headers), std::move(context));
}

// The base is initialised before context_, so it reads the parameter while that is still whole.
// Once context has been moved into context_, the body must use only the member.
TavitPowerPointAddinOAuth2Client::TavitPowerPointAddinOAuth2Client(oauth2::OAuth2Actor& actor,
                                                                   std::map<std::string, std::string> headers,
                                                                   TavitOAuth2Context context)
    : OAuth2(actor, addinSettings(headers, context.signIn, context.environment), context.keychain,
             context.workspace, context.clocks),
      context_(std::move(context)) {
    setSessionConfiguration(context_.session);
    applyEmbeddedUI(*this, context_);
    setLogger(std::make_shared<OAuth2LogRelay>(platform::log::Logger("OAuth2LogRelay"),
                                               oauth2::OAuth2LogLevel::debug));
}

// The client holds at most one resource, so a new one replaces the old set. The access token goes
// in either case, even when the same resource is set again, so that a token obtained for the
// earlier resource is not reused. The refresh token stays, so the next refresh can use it.
void TavitPowerPointAddinOAuth2Client::updateResource(const std::optional<OAuth2Resource>& resource) {
    const LogSite site = LogSite::named("updateResource(resource:)");
    if (resource) {
        const std::string url = resource->url(context_.environment, context_.serviceApi);
        log_.debug([&] { return "Updating resource to `" + url; }, {}, site);
        clientConfig.resourceURIs = std::set<std::string>{url};
    } else {
        log_.debug("Deleting resource.", {}, site);
        clientConfig.resourceURIs.reset();
    }
    clientConfig.accessToken.reset();
}

async::Task<oauth2::OAuth2Result<OAuth2JSON>> TavitPowerPointAddinOAuth2Client::doRefreshToken(
    oauth2::OAuth2Params params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    // One refresh at a time, as the base's refresh and exchanges: each sends the refresh token the
    // previous answer left. Taken once here, so that the retry inside keeps it.
    async::AsyncSemaphore* rotation = refreshTokenRotationSemaphore();
    if (rotation != nullptr) {
        co_await rotation->acquire();
    }
    // The permit lives in the coroutine frame, and the refresh is awaited within this scope, so it
    // is held until the inner call and its possible retry have ended.
    const oauth2::OAuth2RotationPermit permit(rotation);
    co_return co_await doRefreshToken(std::move(params), true);
}

// Does one attempt and calls itself at most once more, with retry false. It must not acquire the
// rotation semaphore itself: the caller already holds it, and the nested call would wait for its
// own caller.
async::Task<oauth2::OAuth2Result<OAuth2JSON>> TavitPowerPointAddinOAuth2Client::doRefreshToken(
    oauth2::OAuth2Params params, bool retry) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    const std::optional<std::string> clientId = clientConfig.clientId;
    if (!clientId) {
        co_return platform::fail(OAuth2Error::of(OAuth2Error::Case::noClientId));
    }
    // The strong reference keeps the delegate alive while the coroutine is suspended in its
    // request. A missing delegate ends the refresh even when a refresh token is stored.
    const std::shared_ptr<TavitPowerPointAddinOAuth2ClientDelegate> strong = delegate.lock();
    if (!strong) {
        co_return platform::fail(OAuth2Error::of(OAuth2Error::Case::noAuthorizationContext));
    }
    // An empty stored token counts as none. This is also the path the retry takes, since the token
    // is cleared before it.
    if (!clientConfig.refreshToken || clientConfig.refreshToken->empty()) {
        oauth2::OAuth2Result<std::string> issued = co_await strong->didRequestRefreshToken(*clientId);
        // The delegate's task may finish on another executor, so return to the actor's before
        // clientConfig is written.
        co_await async::switch_to(actor().executor());
        TAVIT_CHECK_ON(actor().executor());
        if (!issued) {
            co_return platform::fail(std::move(issued).error());
        }
        clientConfig.refreshToken = *std::move(issued);
    }
    // Built only now, after a newly issued refresh token has been stored. The params are not moved
    // from here because the retry still needs them.
    const oauth2::OAuth2Result<platform::http::Request> request =
        oauth2::urlRequest(tokenRequestForTokenRefresh(params), *this);
    if (!request) {
        co_return platform::fail(request.error());
    }
    log_.debug(
        [&] {
            return "Using refresh token to receive access token from " +
                   (request->url.empty() ? std::string("nil") : request->url);
        },
        {}, LogSite::named("doRefreshToken(params:retry:)"));
    const oauth2::OAuth2Response response = co_await perform(*request);
    const oauth2::OAuth2Result<std::string> data = response.responseData();
    if (!data) {
        co_return platform::fail(data.error());
    }
    const int status = response.response.status;
    if (status < 400) {
        // A failure to parse a successful answer is returned as it is, without a retry.
        oauth2::OAuth2Result<OAuth2JSON> answer = parseRefreshTokenResponseData(*data);
        if (answer) {
            log_.debug(
                [&] {
                    // Logs only whether an access token is present, not the token itself.
                    return std::string("Did use refresh token for access token [") +
                           (clientConfig.accessToken ? "true" : "false") + "]";
                },
                {}, LogSite::named("doRefreshToken(params:retry:)"));
        }
        co_return answer;
    }
    // Tokens are taken only from successful answers; an error body ends the refresh here. A refresh token
    // the server no longer honours (revoked, or its family after a reuse) is dropped with the access
    // token, so that the next refresh asks the delegate for a new one instead of sending it again.
    const oauth2::OAuth2Result<void> named = assureNoErrorInFailedAnswer(*data);
    if (!named) {
        const OAuth2Error& error = named.error();
        // Only an invalid grant clears the tokens. Any other error named in the body is returned
        // with the stored tokens left alone, and neither case retries.
        if (error.kind() == OAuth2Error::Case::invalidGrant) {
            log_.warning(
                [&] {
                    const std::optional<std::string>& message = error.message();
                    std::string text = "The refresh token is no longer valid, forgetting it. Error: ";
                    text.append(message && !message->empty() ? *message : std::string("Invalid Grant"));
                    return text;
                },
                {}, LogSite::named("doRefreshToken(params:retry:)"));
            clientConfig.forgetTokens();
        }
        co_return platform::fail(error);
    }
    // Reached when the status is 400 or above but the body names no error. Clearing the refresh
    // token makes the second attempt ask the delegate for a new one. For example, a 500 with no
    // named error leads to one more request; if that also answers 500 in the same way, the caller
    // gets the failure for status 500.
    clientConfig.refreshToken.reset();
    if (retry) {
        co_return co_await doRefreshToken(std::move(params), false);
    }
    co_return platform::fail(failedStatus(status));
}

}  // namespace tavit::addin::services
