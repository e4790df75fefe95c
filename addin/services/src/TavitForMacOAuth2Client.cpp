/*
 * Signs the user in through the OAuth2 device grant, keeps that sign-in and hands out refresh
 * tokens, also ones exchanged for other clients. Work on the tokens and the user runs on the
 * OAuth2 actor; the cluster ID alone is copied under a mutex for readers on other threads. A
 * sign-in starts with startAuthorization and ends in afterAuthorizeOrFailHandler, while loadStored
 * restores an earlier one from the keychain. When the server answers a refresh or an exchange with
 * an invalid grant, the tokens are forgotten and the sign-out is announced.
 */
#include "tavit/addin/services/TavitForMacOAuth2Client.h"

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/services/OAuth2LogRelay.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/common/telemetry/TelemetryTrackingEvents.h"

namespace tavit::addin::services {

namespace async = platform::async;
using common::JSONValue;
using common::environment::Environment;
using oauth2::OAuth2Actor;
using oauth2::OAuth2Error;
using oauth2::OAuth2JSON;
using platform::log::LogSite;

namespace {

// The default argument is evaluated where site() is called, so the log site carries the caller's
// source location and not this helper's.
LogSite site(std::string_view function, std::source_location where = std::source_location::current()) {
    return LogSite::named(function, where);
}

}  // namespace

// The paths are appended to the sign-in base without a separator, so the base has to end with a
// slash.
OAuth2JSON tavitForMacSettings(const std::map<std::string, std::string>& headers,
                               const common::endpoints::SignInBases& signIn, Environment environment) {
    const std::string& base = signIn.of(environment);
    return {
        {"client_id", JSONValue::string(std::string(TavitForMacOAuth2Client::kClientId))},
        {"authorize_uri", JSONValue::string(base + "oauth2/authorize")},
        {"device_authorize_uri", JSONValue::string(base + "oauth2/device/code")},
        {"token_uri", JSONValue::string(base + "oauth2/token")},
        {"redirect_uris", JSONValue::array({JSONValue::string(
                              "http://127.0.0.1" + std::string(TavitForMacOAuth2Client::kCallbackPath))})},
        {"scope", JSONValue::string(std::string(kTavitOAuth2Scope))},
        {"headers", headersSetting(headers)},
        {"token_assume_unexpired", JSONValue::boolean(false)},
    };
}

// The client has to be owned by a shared_ptr: forgetTokens calls shared_from_this(), which throws
// for an object that is not.
std::shared_ptr<TavitForMacOAuth2Client> TavitForMacOAuth2Client::make(
    oauth2::OAuth2Actor& actor, std::map<std::string, std::string> headers, TavitOAuth2Context context) {
    return std::make_shared<TavitForMacOAuth2Client>(actor, std::move(headers), std::move(context));
}

// The base class is initialized before the members, so it can still read `context`; from the move
// into context_ on, the body must use the member.
TavitForMacOAuth2Client::TavitForMacOAuth2Client(oauth2::OAuth2Actor& actor,
                                                 std::map<std::string, std::string> headers,
                                                 TavitOAuth2Context context)
    : OAuth2DeviceGrant(actor, tavitForMacSettings(headers, context.signIn, context.environment),
                        context.keychain, context.workspace, context.clocks),
      context_(std::move(context)) {
    setSessionConfiguration(context_.session);
    applyEmbeddedUI(*this, context_);
    setLogger(std::make_shared<OAuth2LogRelay>(platform::log::Logger("OAuth2LogRelay"),
                                               oauth2::OAuth2LogLevel::debug));
}

// Production has a keychain service of its own and every other environment shares the staging one,
// so a staging sign-in never replaces the production tokens.
std::string TavitForMacOAuth2Client::keychainServiceName() const {
    return context_.environment == Environment::production ? "com.tavit.tfm" : "com.tavit-staging.tfm";
}

// Restores the stored sign-in. Unlike a fresh one it neither brings the host to the front nor
// tracks a login. Without a stored ID token it ends silently, and no notification is posted.
async::Task<void> TavitForMacOAuth2Client::loadStored() {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    tryInitFromKeychain();
    const std::optional<std::string> idToken = clientConfig.idToken;
    if (!idToken) {
        co_return;
    }
    log_.info("Stored authorization loaded from keychain.", {}, site("loadStored()"));
    // Comes before postSucceeded, whose notification carries the user decoded here.
    adoptIdToken(*idToken, "Authorized user ID (stored): ", site("loadStored()"));
    postSucceeded();
}

// Returns once the device authorization has started or failed to start, not when the user has
// finished; the end is reported through deviceAuthorizationDidEnd.
async::Task<oauth2::DeviceAuthorization> TavitForMacOAuth2Client::startAuthorization(bool isSignup) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    oauth2::OAuth2Params params;
    if (isSignup) {
        params = std::map<std::string, std::string>{{"tavit_screen_hint", "signup"}};
    }
    oauth2::OAuth2Result<oauth2::DeviceAuthorization> started = co_await start(true, std::move(params));
    if (started) {
        log_.info("Device authorization started.", {}, site("startAuthorization(isSignup:)"));
    } else {
        const OAuth2Error& error = started.error();
        log_.error([&] { return "Unable to start device authorization. ERROR=" + error.description(); },
                   {{"Error", error.description()}}, site("startAuthorization(isSignup:)"));
    }
    // The page's call hears of a failure as the OAuth2Error thrown.
    co_return std::move(started).value();
}

// Gives no token when none is stored or when the exchange ends in an invalid grant, and throws for
// any other failed exchange.
async::Task<std::optional<std::string>> TavitForMacOAuth2Client::getRefreshToken(
    std::optional<std::string> forClient, std::string traceId) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    const std::optional<std::string> stored = clientConfig.refreshToken;
    if (!stored) {
        log_.info(
            [&] {
                return "The stored refresh token is nil. Returning nil token. [traceId: " + traceId + "]";
            },
            {}, site("getRefreshToken(forClient:traceId:)"));
        co_return std::nullopt;
    }
    // A caller that names no client, or this client's own ID, gets the stored token itself without
    // a request to the server. Any other ID needs a token issued to that client, hence the
    // exchange.
    if (!forClient || forClient == clientConfig.clientId) {
        co_return stored;
    }
    oauth2::OAuth2Result<std::string> exchanged =
        co_await doExchangeRefreshToken(*forClient, traceId, std::nullopt);
    if (exchanged) {
        co_return *std::move(exchanged);
    }
    // The exchange has signed out already (warning, tokens forgotten, "authorizationDeleted"); the web
    // app hears of no error, only of no token. Any other failure the page's call hears of as the
    // OAuth2Error thrown.
    if (exchanged.error().kind() != OAuth2Error::Case::invalidGrant) {
        throw exchanged.error();
    }
    co_return std::nullopt;
}

// Adds the sign-out to the base class's refresh. The result is passed on unchanged, so the caller
// still sees the error that caused it.
async::Task<oauth2::OAuth2Result<OAuth2JSON>> TavitForMacOAuth2Client::doRefreshToken(
    oauth2::OAuth2Params params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    oauth2::OAuth2Result<OAuth2JSON> refreshed =
        co_await OAuth2DeviceGrant::doRefreshToken(std::move(params));
    if (!refreshed) {
        signOutAfterInvalidGrant(refreshed.error(), "", site("doRefreshToken(params:)"));
    }
    co_return refreshed;
}

// Like doRefreshToken, but for the exchange. The trace ID is copied into the base call, not moved,
// because the warning below still needs it.
async::Task<oauth2::OAuth2Result<std::string>> TavitForMacOAuth2Client::doExchangeRefreshToken(
    std::string audienceClientId, std::string traceId, oauth2::OAuth2Params params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    oauth2::OAuth2Result<std::string> exchanged = co_await OAuth2DeviceGrant::doExchangeRefreshToken(
        std::move(audienceClientId), traceId, std::move(params));
    if (!exchanged) {
        signOutAfterInvalidGrant(exchanged.error(), " [traceId: " + traceId + "]",
                                 site("getRefreshToken(forClient:traceId:)"));
    }
    co_return exchanged;
}

// Other errors, a failed connection for instance, leave the tokens in place, so a later attempt
// can still succeed. Both callers have switched to the actor, so forgetTokens takes its direct
// path and the tokens are gone before the caller gets its result.
void TavitForMacOAuth2Client::signOutAfterInvalidGrant(const OAuth2Error& error, std::string_view traceText,
                                                       const LogSite& where) {
    if (error.kind() != OAuth2Error::Case::invalidGrant) {
        return;
    }
    // The server's own description says why (revoked, reused, expired); the error carries it with every
    // secret blanked, also a token the server quotes.
    log_.warning(
        [&] {
            // With trace ID 42 and no message from the server the text reads: "The refresh token
            // is no longer valid, forgetting stored tokens. [traceId: 42] Error: Invalid Grant".
            std::string text = "The refresh token is no longer valid, forgetting stored tokens.";
            text.append(traceText).append(" Error: ");
            const std::optional<std::string>& message = error.message();
            text.append(message && !message->empty() ? *message : std::string("Invalid Grant"));
            return text;
        },
        {}, where);
    forgetTokens();
}

// An authorization attempted on behalf of a request fails here and never opens a sign-in by
// itself; one begins through startAuthorization.
async::Task<oauth2::OAuth2Result<std::optional<OAuth2JSON>>> TavitForMacOAuth2Client::doAuthorize(
    oauth2::OAuth2Params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    co_return platform::fail(OAuth2Error::of(OAuth2Error::Case::noRefreshToken));
}

// Callable from any thread. On the actor the tokens are gone when it returns; from elsewhere the
// work is spawned onto the actor and the call returns at once, possibly before it has run.
void TavitForMacOAuth2Client::forgetTokens() {
    if (actor().executor().running_in_this_thread()) {
        forgetNow();
        return;
    }
    actor().scope().spawn(
        actor().executor(),
        forgetOnActor(std::static_pointer_cast<TavitForMacOAuth2Client>(shared_from_this())));
}

// Owning `self` by value keeps the client alive until the spawned work is done, even if its last
// other owner lets go.
async::Task<void> TavitForMacOAuth2Client::forgetOnActor(std::shared_ptr<TavitForMacOAuth2Client> self) {
    co_await async::switch_to(self->actor().executor());
    TAVIT_CHECK_ON(self->actor().executor());
    self->forgetNow();
}

// Reads the published copy and not authorizedUser_, which belongs to the actor, so it needs no
// switch to the actor.
std::optional<std::string> TavitForMacOAuth2Client::authorizedClusterId() const {
    const std::lock_guard lock(publishedMutex_);
    return publishedClusterId_;
}

// Has to follow each change of authorizedUser_, as in forgetNow and adoptIdToken, or other threads
// keep reading the previous user's cluster. No user, or a user without the claim, publishes none.
void TavitForMacOAuth2Client::publishAuthorizedUser() {
    const std::lock_guard lock(publishedMutex_);
    publishedClusterId_ = authorizedUser_ ? authorizedUser_->clusterId : std::nullopt;
}

// Runs on the actor. The call to the base class is qualified on purpose: the plain name would
// reach this class's forgetTokens, which calls forgetNow again without end.
void TavitForMacOAuth2Client::forgetNow() {
    // Removes the keychain item and clears the tokens in memory.
    OAuth2DeviceGrant::forgetTokens();
    context_.notifications.post(std::string(kAuthorizationDeleted), this);
    authorizedUser_.reset();
    publishAuthorizedUser();
    // Telemetry tracked from here on no longer names the user who signed out.
    setTelemetryUser(std::nullopt);
}

void TavitForMacOAuth2Client::deviceAuthorizationDidEnd(const oauth2::OAuth2Result<OAuth2JSON>& outcome) {
    afterAuthorizeOrFailHandler(outcome);
}

void TavitForMacOAuth2Client::afterAuthorizeOrFailHandler(const oauth2::OAuth2Result<OAuth2JSON>& outcome) {
    constexpr std::string_view kFunction = "afterAuthorizeOrFailHandler(_:_:)";
    // A failed attempt leaves authorizedUser_ and the tokens alone here; the observers get the
    // error with the notification.
    if (!outcome) {
        const OAuth2Error& error = outcome.error();
        log_.warning([&] { return "Authorization failed: " + error.description(); }, {}, site(kFunction));
        context_.notifications.post(std::string(kAuthorizationFailed), this, {{"error", error}});
        return;
    }
    log_.info("Authorization succeeded", {}, site(kFunction));
    // An answer without an ID token keeps the user known so far, and success is announced all the
    // same.
    if (!outcome->empty()) {
        if (const auto idToken = oauth2::stringValue(*outcome, "id_token")) {
            adoptIdToken(*idToken, "Authorized user ID: ", site(kFunction));
        }
    }
    postSucceeded();
    if (context_.activateHost) {
        // Posted as a copy of the function, so it does not depend on this client still existing
        // when the main loop runs it.
        context_.main.post(context_.activateHost);
    }
    // Tests the function first, as calling an empty std::function throws, and then the client it
    // returns, which may be null.
    if (auto telemetry = context_.telemetryClient ? context_.telemetryClient() : nullptr) {
        // Set before the login is tracked, so that the common data no longer hold the previous
        // user by then.
        setTelemetryUser(authorizedUser_ ? authorizedUser_->userId : std::nullopt);
        common::telemetry::TelemetryTrackingEvents::Login login;
        login.payloadVersion = 3;
        login.loginReferrer = "powerpoint-addin-mac";
        telemetry->track(std::move(login), common::telemetry::TelemetryClient::CustomData{
                                               {"grant_type", JSONValue::string("DeviceCode")}});
    }
}

// A token that cannot be decoded is not an error for the callers: they go on to announce success,
// with no user in the notification.
void TavitForMacOAuth2Client::adoptIdToken(const std::string& idToken, std::string_view logPrefix,
                                           const LogSite& where) {
    try {
        authorizedUser_ = TavitUserDetails::fromIdToken(idToken);
    } catch (const JWTDecodeError&) {
        // When decoding throws, the assignment has not happened and the previous user is still
        // there; without the reset the new sign-in would pass for that user's.
        authorizedUser_.reset();
    }
    publishAuthorizedUser();
    log_.debug(
        [&] {
            return std::string(logPrefix) + (authorizedUser_ && authorizedUser_->userId
                                                 ? *authorizedUser_->userId
                                                 : std::string("NIL"));
        },
        {}, where);
}

// The user is sent as an optional, so observers have to expect an empty one.
void TavitForMacOAuth2Client::postSucceeded() {
    context_.notifications.post(std::string(kAuthorizationSucceeded), this,
                                {{"authorizedUser", authorizedUser_}});
}

void TavitForMacOAuth2Client::setTelemetryUser(const std::optional<std::string>& userUuid) const {
    if (auto telemetry = context_.telemetryClient ? context_.telemetryClient() : nullptr) {
        // The common data are read, changed in one field and written back, so the other fields
        // keep their values. An empty userUuid removes the user.
        auto data = telemetry->trackingEventsCommonData();
        data.userUuid = userUuid;
        telemetry->setTrackingEventsCommonData(std::move(data));
    }
}

}  // namespace tavit::addin::services
