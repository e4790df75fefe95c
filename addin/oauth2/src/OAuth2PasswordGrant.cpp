#include "tavit/addin/oauth2/OAuth2PasswordGrant.h"

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/async/SequenceCheck.h"

namespace tavit::addin::oauth2 {

namespace async = platform::async;

namespace {

bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

}  // namespace

OAuth2PasswordGrant::OAuth2PasswordGrant(const OAuth2JSON& settings,
                                         std::shared_ptr<platform::keychain::Keychain> keychain,
                                         std::shared_ptr<platform::workspace::Workspace> workspace)
    : OAuth2(settings, std::move(keychain), std::move(workspace)),
      username(stringValue(settings, "username")),
      password(stringValue(settings, "password")) {}

std::shared_ptr<OAuth2CustomAuthorizerUI> OAuth2PasswordGrant::customAuthorizer() {
    if (!customAuthorizer_) {
        customAuthorizer_ = std::make_shared<OAuth2CustomAuthorizer>();
    }
    return customAuthorizer_;
}

OAuth2AuthRequest OAuth2PasswordGrant::accessTokenRequest(const OAuth2Params& params) {
    if (!present(username)) {
        throw OAuth2Error::of(OAuth2Error::Case::noUsername);
    }
    if (!present(password)) {
        throw OAuth2Error::of(OAuth2Error::Case::noPassword);
    }
    OAuth2AuthRequest request = tokenEndpointRequest(grantType());
    request.params.set("username", *username);
    request.params.set("password", *password);
    request.params.set("client_id", clientConfig.clientId);
    request.params.set("scope", clientConfig.scope);
    request.addParams(params);
    return request;
}

async::Task<OAuth2JSON> OAuth2PasswordGrant::obtainAccessToken(OAuth2Params params) {
    co_await async::switch_to(OAuth2Actor::shared().executor());
    TAVIT_CHECK_ON(OAuth2Actor::shared().executor());
    std::exception_ptr failure;
    try {
        const platform::http::Request request = accessTokenRequest(params).asURLRequest(*this);
        TAVIT_OAUTH2_DEBUG(logger(), "Requesting new access token from " + request.url);
        const OAuth2Response response = co_await perform(request);
        const std::string data = response.responseData();
        // Tokens are taken from successful answers only.
        if (response.response.status >= 400) {
            assureNoErrorInFailedAnswer(data);
            throw failedStatus(response.response.status);
        }
        OAuth2JSON answer = parseAccessTokenResponse(data);
        TAVIT_OAUTH2_DEBUG(logger(), std::string("Did get access token [") +
                                         (clientConfig.accessToken ? "true" : "false") + "]");
        co_return answer;
    } catch (...) {
        failure = std::current_exception();
    }
    const OAuth2Error error = asOAuth2Error(failure);
    if (error.kind() == OAuth2Error::Case::forbidden ||
        error.kind() == OAuth2Error::Case::unauthorizedClient) {
        throw OAuth2Error::of(OAuth2Error::Case::wrongUsernamePassword);
    }
    TAVIT_OAUTH2_DEBUG(logger(), "Error obtaining access token: " + error.description());
    std::rethrow_exception(failure);
}

async::Task<std::optional<OAuth2JSON>> OAuth2PasswordGrant::doAuthorize(OAuth2Params params) {
    co_await async::switch_to(OAuth2Actor::shared().executor());
    TAVIT_CHECK_ON(OAuth2Actor::shared().executor());
    if (!present(username) || !present(password)) {
        OAuth2JSON entered = co_await askForCredentials(std::move(params));
        co_return entered;
    }
    std::exception_ptr failure;
    try {
        OAuth2JSON answer = co_await obtainAccessToken(std::move(params));
        didAuthorize(answer);
        co_return answer;
    } catch (...) {
        failure = std::current_exception();
    }
    didFail(asOAuth2Error(failure));
    co_return std::nullopt;
}

async::Task<OAuth2JSON> OAuth2PasswordGrant::askForCredentials(OAuth2Params params) {
    TAVIT_OAUTH2_DEBUG(logger(), "Presenting the login controller");
    if (!delegate) {
        throw OAuth2Error::of(OAuth2Error::Case::noPasswordGrantDelegate);
    }
    internalAfterAuthorizeOrFail = [this](bool failed, std::optional<OAuth2Error> error) {
        afterAuthorizeOrFail(failed, error);
    };
    customAuthParams_ = std::move(params);
    // The caller waits until the form's outcome ends the authorization.
    async::OneShot<OAuth2JSON> continuation;
    doAuthorizeContinuation = continuation;
    std::exception_ptr failure;
    try {
        std::shared_ptr<OAuth2UIObject> controller = delegate->loginController(*this);
        co_await customAuthorizer()->present(std::move(controller), authConfig.authorizeContext.lock(), true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        doAuthorizeContinuation.reset();
        std::rethrow_exception(failure);
    }
    co_return co_await continuation;
}

void OAuth2PasswordGrant::afterAuthorizeOrFail(bool failed, const std::optional<OAuth2Error>& error) {
    customAuthParams_.reset();
    if (!authConfig.authorizeEmbeddedAutoDismiss) {
        return;
    }
    if (!failed || (error && error->kind() == OAuth2Error::Case::requestCancelled)) {
        dismissLoginController(true);
    }
}

async::Task<OAuth2JSON> OAuth2PasswordGrant::tryCredentials(std::string user, std::string pass) {
    co_await async::switch_to(OAuth2Actor::shared().executor());
    TAVIT_CHECK_ON(OAuth2Actor::shared().executor());
    username = std::move(user);
    password = std::move(pass);
    std::exception_ptr failure;
    try {
        OAuth2JSON answer = co_await obtainAccessToken(customAuthParams_);
        didAuthorize(answer);
        co_return answer;
    } catch (...) {
        failure = std::current_exception();
    }
    username.reset();
    password.reset();
    std::rethrow_exception(failure);
}

void OAuth2PasswordGrant::dismissLoginController(bool animated) {
    TAVIT_OAUTH2_DEBUG(logger(), "Dismissing the login controller");
    customAuthorizer()->dismissLoginController(animated);
    if (isAuthorizing) {
        didFail(std::nullopt);
    }
}

}  // namespace tavit::addin::oauth2
