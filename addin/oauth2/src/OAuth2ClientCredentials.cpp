/*
 * Obtains an access token with the client's own id and secret, without a user. doAuthorize runs
 * the whole authorization and reports its end, while obtainAccessToken only makes the request and
 * returns the outcome, leaving the reporting to its caller. The request is built by
 * accessTokenRequest, which the device variant extends with a device id. Both coroutines move to
 * the actor's executor before they touch clientConfig.
 */
#include "tavit/addin/oauth2/OAuth2ClientCredentials.h"

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/async/SequenceCheck.h"

namespace tavit::addin::oauth2 {

namespace async = platform::async;

async::Task<OAuth2Result<std::optional<OAuth2JSON>>> OAuth2ClientCredentials::doAuthorize(OAuth2Params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    OAuth2Result<OAuth2JSON> answer = co_await obtainAccessToken(std::nullopt);
    if (!answer) {
        // The failure is told through didFail; the task itself then returns an empty optional
        // rather than an error.
        didFail(answer.error());
        co_return std::optional<OAuth2JSON>();
    }
    // The answer is reported first, because the next line moves it out.
    didAuthorize(*answer);
    co_return std::optional<OAuth2JSON>(*std::move(answer));
}

// The parameters come by value, so the coroutine owns them across its suspensions.
async::Task<OAuth2Result<OAuth2JSON>> OAuth2ClientCredentials::obtainAccessToken(OAuth2Params params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    // No client, no secret, or an endpoint the request cannot be sent to, fail here.
    OAuth2Result<platform::http::Request> request = urlRequest(accessTokenRequest(params), *this);
    if (!request) {
        co_return platform::fail(std::move(request).error());
    }
    TAVIT_OAUTH2_DEBUG(log(), "Requesting new access token from " +
                                  (request->url.empty() ? std::string("nil") : request->url));
    const OAuth2Response response = co_await perform(*request);
    OAuth2Result<std::string> data = response.responseData();
    if (!data) {
        co_return platform::fail(std::move(data).error());
    }
    // A successful parse has already put the tokens into clientConfig. The log line below says
    // only whether one is there.
    OAuth2Result<OAuth2JSON> answer = parseAccessTokenResponse(*data);
    if (answer) {
        TAVIT_OAUTH2_DEBUG(log(), std::string("Did get access token [") +
                                      (clientConfig.accessToken ? "true" : "false") + "]");
    }
    co_return answer;
}

OAuth2Result<OAuth2AuthRequest> OAuth2ClientCredentials::accessTokenRequest(const OAuth2Params& params) {
    const auto& clientId = clientConfig.clientId;
    // An empty id counts as missing, whereas for the secret only its presence is tested here.
    if (!clientId || clientId->empty()) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noClientId));
    }
    if (!clientConfig.clientSecret) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noClientSecret));
    }
    OAuth2AuthRequest request = tokenEndpointRequest(grantType());
    request.params.set("scope", clientConfig.scope);
    request.addParams(params);
    return request;
}

OAuth2ClientCredentialsReddit::OAuth2ClientCredentialsReddit(
    OAuth2Actor& actor, const OAuth2JSON& settings, std::shared_ptr<platform::keychain::Keychain> keychain,
    std::shared_ptr<platform::workspace::Workspace> workspace, OAuth2Clocks clocks)
    : OAuth2ClientCredentials(actor, settings, std::move(keychain), std::move(workspace), clocks),
      deviceId(stringValue(settings, "device_id")) {
    clientConfig.clientSecret = "";
}

OAuth2Result<OAuth2AuthRequest> OAuth2ClientCredentialsReddit::accessTokenRequest(
    const OAuth2Params& params) {
    // Checked before the base builds its request, so a missing device id is reported ahead of a
    // missing client id.
    if (!deviceId) {
        return platform::fail(OAuth2Error::generic(
            "You must configure this flow with a `device_id` (via settings) or manually assign `deviceId`"));
    }
    OAuth2Result<OAuth2AuthRequest> request = OAuth2ClientCredentials::accessTokenRequest(params);
    // A failure of the base passes through unchanged; the device id is added only to a finished
    // request.
    if (request) {
        request->params.set("device_id", *deviceId);
    }
    return request;
}

}  // namespace tavit::addin::oauth2
