/*
 * Obtains an access token from a username and password. With both at hand, authorization sends the
 * token request directly; otherwise it presents a login form and waits on a continuation until the
 * authorization started from that form ends. Both ways share the same request and error handling,
 * and report success through didAuthorize. The credentials, the form's parameters and the
 * continuation are members used on the actor's executor, which the public-looking entry coroutines
 * switch to before touching them.
 */
#include "tavit/addin/oauth2/OAuth2PasswordGrant.h"

#include <gsl/util>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/async/SequenceCheck.h"

namespace tavit::addin::oauth2 {

namespace async = platform::async;

namespace {

// An empty text counts as missing, so empty credentials lead to the form or an error, not to a
// request.
bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

}  // namespace

// A username or password that the settings lack, or hold as something other than a string, starts
// as none.
OAuth2PasswordGrant::OAuth2PasswordGrant(OAuth2Actor& actor, const OAuth2JSON& settings,
                                         std::shared_ptr<platform::keychain::Keychain> keychain,
                                         std::shared_ptr<platform::workspace::Workspace> workspace,
                                         OAuth2Clocks clocks)
    : OAuth2(actor, settings, std::move(keychain), std::move(workspace), clocks),
      username(stringValue(settings, "username")),
      password(stringValue(settings, "password")) {
    password.bind(actor.secrets());
}

// Created on first use and then kept, so that dismissal reaches the same authorizer that presented
// the form.
std::shared_ptr<OAuth2CustomAuthorizerUI> OAuth2PasswordGrant::customAuthorizer() {
    if (!customAuthorizer_) {
        customAuthorizer_ = std::make_shared<OAuth2CustomAuthorizer>(actor());
    }
    return customAuthorizer_;
}

// Checks the username before the password, so when both are missing the error is noUsername. The
// caller's parameters are added last, after the grant's own fields.
OAuth2Result<OAuth2AuthRequest> OAuth2PasswordGrant::accessTokenRequest(const OAuth2Params& params) {
    if (!present(username)) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noUsername));
    }
    if (!present(password)) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::noPassword));
    }
    OAuth2AuthRequest request = tokenEndpointRequest(grantType());
    request.params.set("username", *username);
    request.params.set("password", *password);
    request.params.set("client_id", clientConfig.clientId);
    request.params.set("scope", clientConfig.scope);
    request.addParams(params);
    return request;
}

async::Task<OAuth2Result<OAuth2JSON>> OAuth2PasswordGrant::obtainAccessToken(OAuth2Params params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    const OAuth2Result<OAuth2JSON> answer = co_await requestAccessToken(std::move(params));
    if (answer) {
        co_return answer;
    }
    const OAuth2Error& error = answer.error();
    // For this grant a refusal of either kind is reported as wrong credentials, and the server's
    // own message is dropped. Other errors pass through unchanged.
    if (error.kind() == OAuth2Error::Case::forbidden ||
        error.kind() == OAuth2Error::Case::unauthorizedClient) {
        co_return platform::fail(OAuth2Error::of(OAuth2Error::Case::wrongUsernamePassword));
    }
    TAVIT_OAUTH2_DEBUG(log(), "Error obtaining access token: " + error.description());
    co_return answer;
}

// Does not switch executors itself, so the caller must already be on the actor's. Each step ends
// the coroutine with its own error, so parsing sees only data from an answer below status 400.
async::Task<OAuth2Result<OAuth2JSON>> OAuth2PasswordGrant::requestAccessToken(OAuth2Params params) {
    TAVIT_CHECK_ON(actor().executor());
    // No credentials, or an endpoint the request cannot be sent to, fail here.
    OAuth2Result<platform::http::Request> request = urlRequest(accessTokenRequest(params), *this);
    if (!request) {
        co_return platform::fail(std::move(request).error());
    }
    TAVIT_OAUTH2_DEBUG(log(), "Requesting new access token from " + request->url);
    const OAuth2Response response = co_await perform(*request);
    OAuth2Result<std::string> data = response.responseData();
    if (!data) {
        co_return platform::fail(std::move(data).error());
    }
    // Tokens are taken from successful answers only.
    if (response.response.status >= 400) {
        co_return platform::fail(failedAnswerError(*data, response.response.status));
    }
    OAuth2Result<OAuth2JSON> answer = parseAccessTokenResponse(*data);
    if (answer) {
        // Logs only whether a token is now stored, not the token.
        TAVIT_OAUTH2_DEBUG(log(), std::string("Did get access token [") +
                                      (clientConfig.accessToken ? "true" : "false") + "]");
    }
    co_return answer;
}

async::Task<OAuth2Result<std::optional<OAuth2JSON>>> OAuth2PasswordGrant::doAuthorize(OAuth2Params params) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    if (!present(username) || !present(password)) {
        OAuth2Result<OAuth2JSON> entered = co_await askForCredentials(std::move(params));
        if (!entered) {
            co_return platform::fail(std::move(entered).error());
        }
        // No didAuthorize here: tryCredentials has made that call for a form's success.
        co_return std::optional<OAuth2JSON>(*std::move(entered));
    }
    OAuth2Result<OAuth2JSON> answer = co_await obtainAccessToken(std::move(params));
    if (!answer) {
        // A failed direct request goes to didFail and returns a successful result holding no
        // token, whereas a failure on the form's path returns an error. Callers must handle both.
        didFail(answer.error());
        co_return std::optional<OAuth2JSON>();
    }
    didAuthorize(*answer);
    co_return std::optional<OAuth2JSON>(*std::move(answer));
}

async::Task<OAuth2Result<OAuth2JSON>> OAuth2PasswordGrant::askForCredentials(OAuth2Params params) {
    TAVIT_OAUTH2_DEBUG(log(), "Presenting the login controller");
    // Checked before any member is changed, so a missing delegate leaves no state behind.
    if (!delegate) {
        co_return platform::fail(OAuth2Error::of(OAuth2Error::Case::noPasswordGrantDelegate));
    }
    internalAfterAuthorizeOrFail = [this](const OAuth2Result<OAuth2JSON>& outcome) {
        afterAuthorizeOrFail(outcome);
    };
    // Kept in a member because the form submits later, through tryCredentials, and may do so
    // several times with the same parameters.
    customAuthParams_ = std::move(params);
    // The caller waits until the form's outcome ends the authorization.
    async::OneShot<OAuth2Result<OAuth2JSON>> continuation;
    // Stored before the form is presented, so that an outcome arriving during presentation already
    // finds it.
    doAuthorizeContinuation = continuation;
    // A form that cannot be presented leaves nothing waiting for its outcome.
    bool presented = false;
    // Runs on every way out, an exception included. It must be declared after the flag it refers
    // to, so that it is destroyed first.
    const auto forgetContinuation = gsl::finally([this, &presented] {
        if (!presented) {
            doAuthorizeContinuation.reset();
        }
    });
    std::shared_ptr<OAuth2UIObject> controller = delegate->loginController(*this);
    OAuth2Result<void> shown =
        co_await customAuthorizer()->present(std::move(controller), authConfig.authorizeContext.lock(), true);
    if (!shown) {
        co_return platform::fail(std::move(shown).error());
    }
    presented = true;
    co_return co_await continuation;
}

// The form is dismissed after success or cancellation only; after another error it stays up. The
// stored parameters are dropped in each case, even when automatic dismissal is off.
void OAuth2PasswordGrant::afterAuthorizeOrFail(const OAuth2Result<OAuth2JSON>& outcome) {
    customAuthParams_.reset();
    if (!authConfig.authorizeEmbeddedAutoDismiss) {
        return;
    }
    if (outcome || outcome.error().kind() == OAuth2Error::Case::requestCancelled) {
        dismissLoginController(true);
    }
}

// Takes one attempt from the login form. The credentials go into the members first because the
// request reads them from there.
async::Task<OAuth2Result<OAuth2JSON>> OAuth2PasswordGrant::tryCredentials(std::string user,
                                                                          std::string pass) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    username = std::move(user);
    password = std::move(pass);
    OAuth2Result<OAuth2JSON> answer = co_await obtainAccessToken(customAuthParams_);
    if (!answer) {
        // Forgets the rejected credentials, so a later doAuthorize asks again instead of resending
        // them. didFail is not called here, and the stored parameters stay for the next attempt.
        username.reset();
        password.reset();
        co_return answer;
    }
    didAuthorize(*answer);
    co_return answer;
}

void OAuth2PasswordGrant::dismissLoginController(bool animated) {
    TAVIT_OAUTH2_DEBUG(log(), "Dismissing the login controller");
    customAuthorizer()->dismissLoginController(animated);
    // Closing the form while an authorization is still under way ends it through didFail with no
    // error given.
    if (isAuthorizing) {
        didFail(std::nullopt);
    }
}

}  // namespace tavit::addin::oauth2
