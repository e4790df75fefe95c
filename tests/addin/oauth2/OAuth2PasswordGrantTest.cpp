/*
 * Drives the password grant against a token route that accepts one password. Credentials set in
 * advance are exchanged directly; otherwise authorize shows the delegate's login form and stays
 * pending until tryCredentials succeeds or the form is dismissed, which ends it as cancelled. The
 * interactive tests therefore start authorize in the background, wait for the form, and then act
 * as the user would. The last test uses the custom authorizer, which presents and dismisses the
 * form, on its own.
 */
#include "tavit/addin/oauth2/OAuth2PasswordGrant.h"

#include <gtest/gtest.h>

#include "FakeAuthorizeUI.h"
#include "SignInFixture.h"
#include "tavit/addin/oauth2/OAuth2CustomAuthorizer.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::oauth2 {
namespace {

using testing::JSONValue;
using testing::kTokenAnswer;
using testing::Outcome;
using testing::RecordingViewController;
using testing::Reply;

// Hands out the same form at each request until a test replaces it, and counts the requests, so a
// test can tell that no form was asked for.
class LoginFormDelegate final : public OAuth2PasswordGrantDelegate {
  public:
    std::shared_ptr<OAuth2UIObject> loginController(OAuth2PasswordGrant&) override {
        ++asked;
        return form;
    }
    std::shared_ptr<OAuth2UIObject> form = std::make_shared<RecordingViewController>();
    int asked = 0;
};

class OAuth2PasswordGrantTest : public testing::SignInTest {
  protected:
    // Any password but the right one gets a 401, which the grant reports as wrongUsernamePassword.
    OAuth2PasswordGrantTest() {
        secrets_.push_back("s3cret");
        secrets_.push_back("wrong-pass");
        // The service takes only the right password.
        routes_.answerToken("password", [](const standins::service::SignInRequest& request) {
            return request.field("password") == "s3cret"
                       ? Reply::json(kTokenAnswer)
                       : Reply::json(R"({"error":"unauthorized_client"})", 401);
        });
    }

    // A client given no username, so that authorize has to go through the delegate's form,
    // presented on context_.
    std::shared_ptr<OAuth2PasswordGrant> interactiveClient() {
        auto client = makeClient<OAuth2PasswordGrant>({{"password", JSONValue::string("")}});
        client->delegate = delegate_;
        client->authConfig.authorizeContext = context_;
        return client;
    }

    // Starts authorize and runs the loop until the login form is on screen.
    void startAuthorizing(const std::shared_ptr<OAuth2PasswordGrant>& client) {
        // Spawned and not awaited: authorize finishes only after the form is answered, so awaiting
        // it here would never let the test enter anything.
        scope_.spawn(loop_, testing::capture(client->authorize(), &authorizing_));
        // Also ends when authorize is already done, so an early failure shows in the test's own
        // checks and not as a wait for a form that never comes.
        tavit::testing::waitUntil(loop_, [&] { return !context_->sheets.empty() || authorizing_.done; });
    }

    std::shared_ptr<LoginFormDelegate> delegate_ = std::make_shared<LoginFormDelegate>();
    std::shared_ptr<RecordingViewController> context_ = std::make_shared<RecordingViewController>();
    // The background authorize writes here through a pointer, so it must be cleared before a
    // second run in the same test.
    Outcome<std::optional<OAuth2JSON>> authorizing_;
};

TEST_F(OAuth2PasswordGrantTest, CredentialsGivenInAdvanceAreExchangedAtOnceAndExtraParametersWin) {
    auto client = makeClient<OAuth2PasswordGrant>({{"username", JSONValue::string("ana")},
                                                   {"password", JSONValue::string("s3cret")},
                                                   {"scope", JSONValue::string("read")}});
    client->delegate = delegate_;
    auto outcome = await(client->authorize());
    ASSERT_TRUE(outcome.value) << thrownDescription(outcome.error);
    EXPECT_EQ(client->clientConfig.accessToken, "AT-new");
    EXPECT_EQ(delegate_->asked, 0);
    const auto sent = routes_.tokenRequests("password").back();
    EXPECT_EQ(sent.field("username"), "ana");
    EXPECT_EQ(sent.field("password"), "s3cret");
    EXPECT_EQ(sent.field("scope"), "read");

    // The caller's extra parameters are applied over the grant's own, so even grant_type can be
    // replaced.
    const OAuth2AuthRequest request =
        client->accessTokenRequest(std::map<std::string, std::string>{{"grant_type", "custom"}}).value();
    EXPECT_EQ(request.params["grant_type"], "custom");

    client->password = "wrong-pass";
    auto refused = await(client->obtainAccessToken(std::nullopt));
    EXPECT_EQ(thrownCase(refused.error), OAuth2Error::Case::wrongUsernamePassword);
    // An absent password is told apart from a refused one: it gives noPassword and not
    // wrongUsernamePassword.
    client->password.reset();
    auto missing = await(client->obtainAccessToken(std::nullopt));
    EXPECT_EQ(thrownCase(missing.error), OAuth2Error::Case::noPassword);
}

TEST_F(OAuth2PasswordGrantTest, TheLoginFormStaysAfterWrongCredentialsAndGoesWithTheRightOnes) {
    auto client = interactiveClient();
    startAuthorizing(client);
    ASSERT_EQ(context_->sheets.size(), 1U);
    EXPECT_EQ(context_->sheets[0], delegate_->form);
    EXPECT_FALSE(authorizing_.done) << "the authorization waits for the form";

    auto wrong = await(client->tryCredentials("ana", "wrong-pass"));
    EXPECT_EQ(thrownCase(wrong.error), OAuth2Error::Case::wrongUsernamePassword);
    // Refused credentials are dropped from the client, while the form stays up and authorize keeps
    // waiting, so the user can try again.
    EXPECT_FALSE(client->username);
    EXPECT_FALSE(client->password);
    auto form = std::static_pointer_cast<RecordingViewController>(delegate_->form);
    EXPECT_EQ(form->dismissals, 0);
    EXPECT_FALSE(authorizing_.done);

    auto right = await(client->tryCredentials("ana", "s3cret"));
    ASSERT_TRUE(right.value) << thrownDescription(right.error);
    // Waits for both effects, since the token can be returned before authorize has finished and
    // the form has been taken away.
    tavit::testing::waitUntil(loop_, [&] { return authorizing_.done && form->dismissals == 1; });
    ASSERT_TRUE(authorizing_.value && *authorizing_.value) << thrownDescription(authorizing_.error);
    EXPECT_EQ(stringValue(**authorizing_.value, "access_token"), "AT-new");
}

// Both settings end the same way when the user closes the form: cancelled, with a single
// dismissal. They share one fixture, so each pass starts by resetting what the last one left.
TEST_F(OAuth2PasswordGrantTest, ClosingTheFormCancelsAndWithoutAutoDismissTheGrantLeavesItUp) {
    for (const bool autoDismiss : {true, false}) {
        SCOPED_TRACE(autoDismiss ? "auto-dismiss" : "no auto-dismiss");
        // A finished outcome or a sheet left from the first pass would satisfy the wait in
        // startAuthorizing before the new form is shown.
        authorizing_ = {};
        context_->sheets.clear();
        // A new form starts its dismissal count at zero.
        delegate_->form = std::make_shared<RecordingViewController>();
        auto form = std::static_pointer_cast<RecordingViewController>(delegate_->form);
        auto client = interactiveClient();
        client->authConfig.authorizeEmbeddedAutoDismiss = autoDismiss;
        startAuthorizing(client);
        if (!autoDismiss) {
            // Wrong credentials: the grant never takes the form away itself.
            auto wrong = await(client->tryCredentials("ana", "wrong-pass"));
            EXPECT_TRUE(wrong.error);
            // Lets queued work run first, so that a dismissal still on its way would be counted
            // before the check for none.
            loop_.run_until_idle();
            EXPECT_EQ(form->dismissals, 0);
        }
        // The user closes the form.
        auto closed = await([](std::shared_ptr<OAuth2PasswordGrant> grant) -> platform::async::Task<bool> {
            // The form is closed on the grant's own executor. The grant comes in as a parameter,
            // which the coroutine keeps in its frame; a capture would live only as long as the
            // lambda object.
            co_await platform::async::switch_to(grant->actor().executor());
            grant->dismissLoginController(false);
            co_return true;
        }(client));
        tavit::testing::waitUntil(loop_, [&] { return authorizing_.done; });
        EXPECT_EQ(thrownCase(authorizing_.error), OAuth2Error::Case::requestCancelled);
        // Drains the loop once more, since a second dismissal by the grant could otherwise arrive
        // after the count was read.
        loop_.run_until_idle();
        EXPECT_EQ(form->dismissals, 1) << "dismissed once, by the user's close";
    }
}

// With nobody to supply a form, authorize fails and puts nothing on screen.
TEST_F(OAuth2PasswordGrantTest, WithoutADelegateTheAuthorizationFails) {
    auto client = interactiveClient();
    client->delegate.reset();
    auto outcome = await(client->authorize());
    EXPECT_EQ(thrownCase(outcome.error), OAuth2Error::Case::noPasswordGrantDelegate);
    EXPECT_TRUE(context_->sheets.empty());
}

TEST_F(OAuth2PasswordGrantTest, TheCustomAuthorizerChecksTheContextFirstAndShowsOneFormAtATime) {
    OAuth2CustomAuthorizer authorizer(actor_);
    auto form = std::make_shared<RecordingViewController>();
    auto plain = std::make_shared<testing::PlainView>();
    struct Case {
        const char* name;
        std::shared_ptr<OAuth2UIObject> login;
        std::shared_ptr<OAuth2UIObject> context;
        OAuth2Error::Case error;
    };
    // The login view is unsuitable in every row, so the error shows which check comes first: a
    // missing context, then a context of the wrong kind, and the login form last.
    const std::vector<Case> cases = {
        {"no context", plain, nullptr, OAuth2Error::Case::noAuthorizationContext},
        {"context no view controller", plain, plain, OAuth2Error::Case::invalidAuthorizationContext},
        {"login form no view controller", plain, context_, OAuth2Error::Case::invalidLoginController},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = await(testing::completing(authorizer.present(c.login, c.context, true)));
        EXPECT_EQ(thrownCase(outcome.error), c.error);
        // A refused presentation must not leave a controller recorded as shown.
        EXPECT_FALSE(authorizer.presentedController);
    }
    // The error names the type it was given and the type it needs.
    auto refused = await(testing::completing(authorizer.present(plain, context_, true)));
    EXPECT_EQ(
        asOAuth2Error(refused.error),
        OAuth2Error::invalidLoginController("tavit::addin::oauth2::testing::PlainView", "NSViewController"));

    authorizer.dismissLoginController(true);  // nothing shown: nothing happens
    auto second = std::make_shared<RecordingViewController>();
    EXPECT_FALSE(await(testing::completing(authorizer.present(form, context_, true))).error);
    // Presenting a second form replaces the recorded one without dismissing the first, so the
    // dismissal that follows reaches only the second: counts of 1 and 0.
    EXPECT_FALSE(await(testing::completing(authorizer.present(second, context_, false))).error);
    EXPECT_EQ(authorizer.presentedController, second);
    authorizer.dismissLoginController(true);
    // The record is cleared at once, while the dismissal itself is counted after the loop has run.
    EXPECT_FALSE(authorizer.presentedController);
    loop_.run_until_idle();
    EXPECT_EQ(second->dismissals, 1);
    EXPECT_EQ(form->dismissals, 0);
}

}  // namespace
}  // namespace tavit::addin::oauth2
