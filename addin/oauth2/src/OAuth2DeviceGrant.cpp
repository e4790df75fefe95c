/*
 * Runs the OAuth2 device flow: it obtains a device code and a user code, gives the caller what the
 * user must see, and polls the token endpoint in the background. start adds logging around
 * startAttempt, which checks the server's answer and spawns poll. The polling repeats one token
 * request for as long as the server answers that authorization is pending or that it should slow
 * down. Its outcome does not reach the caller of start; it goes to didAuthorize or didFail and
 * then to deviceAuthorizationDidEnd.
 */
#include "tavit/addin/oauth2/OAuth2DeviceGrant.h"

#include <chrono>
#include <cmath>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2Constants.h"
#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/async/SleepFor.h"
#include "tavit/text/DecimalNumber.h"

namespace tavit::addin::oauth2 {

namespace async = platform::async;

namespace {

// Longer than any server asks for; keeps the sleep's nanosecond count in range.
constexpr double kLongestInterval = 3600;

// A server's interval that is negative or not finite counts as none; a huge one is capped.
double usableInterval(double seconds) {
    // For example, -5 gives kDefaultInterval, 0 stays 0 and 7200 becomes 3600.
    if (!std::isfinite(seconds) || seconds < 0) {
        return OAuth2DeviceGrant::kDefaultInterval;
    }
    return std::min(seconds, kLongestInterval);
}

// A JSON number is held either as an integer or as a double, so 5 and 5.0 both give 5. A number
// written as a string gives nothing.
std::optional<double> numberValue(const OAuth2JSON& json, std::string_view key) {
    const auto found = json.find(key);
    if (found == json.end()) {
        return std::nullopt;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&found->second.storage())) {
        return static_cast<double>(*integer);
    }
    if (const auto* floating = std::get_if<double>(&found->second.storage())) {
        return *floating;
    }
    return std::nullopt;
}

// A JSON number with an integral value.
std::optional<std::int64_t> integralValue(const OAuth2JSON& json, std::string_view key) {
    const auto found = json.find(key);
    if (found == json.end()) {
        return std::nullopt;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&found->second.storage())) {
        return *integer;
    }
    if (const auto* floating = std::get_if<double>(&found->second.storage())) {
        // Casting a double outside the 64-bit range is undefined, and the bound lies just below
        // 2^63, about 9.22e18. So 1800.0 gives 1800, while 1800.5 and 1e19 give nothing.
        if (std::isfinite(*floating) && std::trunc(*floating) == *floating && std::fabs(*floating) < 9.2e18) {
            return static_cast<std::int64_t>(*floating);
        }
    }
    return std::nullopt;
}

}  // namespace

std::string intervalText(double seconds) {
    return platform::text::shortest_decimal_text(seconds);
}

std::string OAuth2DeviceGrant::grantType() const {
    return std::string(OAuth2GrantTypes::deviceCode);
}

// Fails before anything is sent when the client id is missing or empty, or when no device endpoint
// is configured. The scope is optional and left out if unset, and the caller's parameters are
// added after the client's own.
OAuth2Result<OAuth2AuthRequest> OAuth2DeviceGrant::deviceAuthorizationRequest(const OAuth2Params& params) {
    const auto& clientId = clientConfig.clientId;
    if (!clientId || clientId->empty()) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noClientId));
    }
    if (!clientConfig.deviceAuthorizeURL) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noDeviceCodeURL));
    }
    OAuth2AuthRequest request(*clientConfig.deviceAuthorizeURL, OAuth2HTTPMethod::POST);
    request.params.set("client_id", *clientId);
    if (clientConfig.scope) {
        request.params.set("scope", *clientConfig.scope);
    }
    request.addParams(params);
    return request;
}

OAuth2Result<OAuth2AuthRequest> OAuth2DeviceGrant::deviceAccessTokenRequest(const std::string& deviceCode) {
    const auto& clientId = clientConfig.clientId;
    if (!clientId || clientId->empty()) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noClientId));
    }
    // The grant type tells the token endpoint that a device code is being exchanged.
    OAuth2AuthRequest request = tokenEndpointRequest(grantType());
    request.params.set("device_code", deviceCode);
    request.params.set("client_id", *clientId);
    return request;
}

OAuth2Result<OAuth2JSON> OAuth2DeviceGrant::parseDeviceAuthorizationResponse(std::string_view data) {
    const OAuth2Result<OAuth2JSON> params = parseJSON(data);
    if (!params) {
        return params;
    }
    return parseDeviceAuthorizationResponse(*params);
}

// An error reported inside the JSON becomes a failure here; otherwise the parameters come back
// unchanged. Whether the required fields are present is checked later, in startAttempt.
OAuth2Result<OAuth2JSON> OAuth2DeviceGrant::parseDeviceAuthorizationResponse(const OAuth2JSON& params) {
    if (OAuth2Result<void> reported = assureNoErrorInResponse(params); !reported) {
        return platform::fail(std::move(reported).error());
    }
    return params;
}

async::Task<OAuth2Result<OAuth2JSON>> OAuth2DeviceGrant::authorizeDevice(OAuth2Params params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    // urlRequest takes the builder's result as it is, so a missing client id or endpoint and a
    // failure to build the HTTP request are both caught by the one check below.
    OAuth2Result<platform::http::Request> request = urlRequest(deviceAuthorizationRequest(params), *this);
    if (!request) {
        co_return platform::fail(std::move(request).error());
    }
    TAVIT_OAUTH2_DEBUG(log(), "Obtaining device code from " + request->url);
    const OAuth2Response response = co_await perform(*request);
    OAuth2Result<std::string> data = response.responseData();
    if (!data) {
        co_return platform::fail(std::move(data).error());
    }
    co_return parseDeviceAuthorizationResponse(*data);
}

async::Task<OAuth2Result<DeviceAuthorization>> OAuth2DeviceGrant::start(bool useNonTextualTransmission,
                                                                        OAuth2Params params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    OAuth2Result<DeviceAuthorization> started =
        co_await startAttempt(useNonTextualTransmission, std::move(params));
    if (!started) {
        TAVIT_OAUTH2_WARN(log(), "Unable to get device code: " + started.error().description());
    }
    co_return started;
}

async::Task<OAuth2Result<DeviceAuthorization>> OAuth2DeviceGrant::startAttempt(bool useNonTextualTransmission,
                                                                               OAuth2Params params) {
    TAVIT_CHECK_ON(actor().executor());
    OAuth2Result<OAuth2JSON> answer = co_await authorizeDevice(std::move(params));
    if (!answer) {
        co_return platform::fail(std::move(answer).error());
    }
    const auto deviceCode = stringValue(*answer, "device_code");
    const auto userCode = stringValue(*answer, "user_code");
    const auto verificationText = stringValue(*answer, "verification_uri");
    auto verificationUrl = verificationText ? platform::url::Url::parse(*verificationText) : std::nullopt;
    const auto expiresIn = integralValue(*answer, "expires_in");
    // The device code is needed for polling, the other three for the caller. A verification
    // address that does not parse counts as missing, and so does an expires_in sent as the string
    // "1800" instead of a number.
    if (!deviceCode || !userCode || !verificationUrl || !expiresIn) {
        co_return platform::fail(OAuth2Error::generic("The response doesn't contain all required fields."));
    }
    std::optional<platform::url::Url> complete;
    // This address is optional. If it is absent or does not parse, the flow goes on with the plain
    // address and the user code.
    if (auto text = stringValue(*answer, "verification_uri_complete")) {
        complete = platform::url::Url::parse(*text);
    }
    if (useNonTextualTransmission && complete) {
        // A browser that cannot be opened ends the attempt before polling is spawned, so no token
        // requests follow for this device code.
        OAuth2Result<void> opened = authorizer->openAuthorizeURLInBrowser(*complete);
        if (!opened) {
            co_return platform::fail(std::move(opened).error());
        }
    }
    const double interval = usableInterval(numberValue(*answer, "interval").value_or(kDefaultInterval));
    // Spawned rather than awaited, so that the user code reaches the caller while polling is under
    // way. The shared pointer keeps the grant alive until poll ends.
    actor().scope().spawn(
        actor().executor(),
        poll(std::static_pointer_cast<OAuth2DeviceGrant>(shared_from_this()), *deviceCode, interval));
    co_return DeviceAuthorization{*userCode, std::move(*verificationUrl), std::move(complete), *expiresIn};
}

async::Task<void> OAuth2DeviceGrant::poll(std::shared_ptr<OAuth2DeviceGrant> self, std::string deviceCode,
                                          double interval) {
    // The device code is known to the redaction until the polling has ended and been reported.
    const OAuth2Secrets::Held heldCode = self->actor().secrets().hold(deviceCode);
    std::optional<OAuth2Result<OAuth2JSON>> answer;
    try {
        // The code is moved away here, which is why the redaction had to take hold of it
        // beforehand.
        answer.emplace(co_await self->getDeviceAccessToken(std::move(deviceCode), interval));
    } catch (const async::TaskCancelled&) {
        // Cancellation becomes an ordinary failure, so didFail and the final notification still
        // run.
        answer.emplace(platform::fail(OAuth2Error::of(OAuth2Error::Case::requestCancelled)));
    }
    if (*answer) {
        self->didAuthorize(**answer);
    } else {
        self->didFail(answer->error());
    }
    // Runs last, after didAuthorize or didFail has handled the outcome. The lambda borrows answer
    // from this coroutine, so the call must have finished before the coroutine does.
    callOnMainThread(self->actor(), [&] { self->deviceAuthorizationDidEnd(*answer); });
}

async::Task<OAuth2Result<OAuth2JSON>> OAuth2DeviceGrant::requestDeviceAccessToken(
    const std::string& deviceCode) {
    TAVIT_CHECK_ON(actor().executor());
    OAuth2Result<platform::http::Request> request = urlRequest(deviceAccessTokenRequest(deviceCode), *this);
    if (!request) {
        co_return platform::fail(std::move(request).error());
    }
    // The device code is a credential: the log names the request, never the code.
    TAVIT_OAUTH2_DEBUG(log(), "Obtaining access token for device with code " + std::string(kRedacted) +
                                  " from " + request->url);
    const OAuth2Response response = co_await perform(*request);
    OAuth2Result<std::string> data = response.responseData();
    if (!data) {
        co_return platform::fail(std::move(data).error());
    }
    // A server that is still waiting for the user normally answers with status 400 and an error
    // code in the body. failedAnswerError turns that into the error whose kind decides in
    // getDeviceAccessToken whether to poll again.
    if (response.response.status >= 400) {
        co_return platform::fail(failedAnswerError(*data, response.response.status));
    }
    co_return parseAccessTokenResponse(*data);
}

// Ends with a token, with an error other than pending or slow down, or by cancellation. The
// lifetime the server announced is not looked at here; an expired code ends the loop through the
// server's error.
async::Task<OAuth2Result<OAuth2JSON>> OAuth2DeviceGrant::getDeviceAccessToken(std::string deviceCode,
                                                                              double interval) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    // One loop rather than a call per repetition: there is no cap on the number of polls.
    for (;;) {
        OAuth2Result<OAuth2JSON> answer = co_await requestDeviceAccessToken(deviceCode);
        if (answer) {
            co_return answer;
        }
        const OAuth2Error& error = answer.error();
        if (error.kind() == OAuth2Error::Case::authorizationPending) {
            TAVIT_OAUTH2_DEBUG(log(),
                               "AuthorizationPending, repeating in " + intervalText(interval) + " seconds.");
        } else if (error.kind() == OAuth2Error::Case::slowDown) {
            // The longer interval holds for later polls too, as RFC 8628 asks: 5 becomes 10, and
            // after another slow down 15. The cap still applies, so 3598 plus 5 gives 3600.
            interval = usableInterval(interval + 5);
            TAVIT_OAUTH2_DEBUG(log(), "SlowDown, repeating in " + intervalText(interval) + " seconds.");
        } else {
            co_return answer;
        }
        // The wait follows the answer, so the first poll goes out at once. The interval may be
        // fractional, such as 2.5, and needs the explicit cast to the clock's duration; the cap in
        // usableInterval keeps the result in range.
        co_await async::sleep_for(sleepClock(), std::chrono::duration_cast<async::Clock::duration>(
                                                    std::chrono::duration<double>(interval)));
    }
}

}  // namespace tavit::addin::oauth2
