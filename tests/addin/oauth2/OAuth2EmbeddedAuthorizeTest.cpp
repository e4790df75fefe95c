/*
 * Exercises signing in through an embedded page, with recorders standing in for the web view, the
 * windows and the authentication session. The first three tests drive OAuth2WebViewController
 * directly: what it intercepts, what it shows and how it lays out a sheet. The later ones run
 * client->authorize() on a code grant and, where a page or session opens, play the user or the
 * server by answering a navigation, cancelling or calling the completion. Such a sign-in is
 * spawned on the loop rather than awaited, because the test itself supplies what it waits for.
 */
#include <gtest/gtest.h>

#include "FakeAuthorizeUI.h"
#include "SignInFixture.h"
#include "tavit/addin/oauth2/OAuth2Authorizer.h"
#include "tavit/addin/oauth2/OAuth2CodeGrant.h"
#include "tavit/addin/oauth2/OAuth2WebViewController.h"
#include "tavit/testing/Wait.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::addin::oauth2 {
namespace {

namespace async = platform::async;
namespace pw = platform::webview;
using platform::url::UrlComponents;
using testing::JSONValue;
using testing::kTokenAnswer;
using testing::Outcome;
using testing::RecordingWebView;
using testing::RecordingWindow;
using testing::Reply;

// What the authorizer holds, read where it is kept: on the OAuth2 actor.
struct AuthorizerState {
    // Held for a window of the sign-in's own; it stays null for a sheet and is null again once the
    // window has closed.
    std::shared_ptr<OAuth2Window> windowController;
    bool hasSession = false;
    bool hasProvider = false;
};
// The pointer is taken by value so that the coroutine frame keeps the authorizer alive across the
// hop to the actor. The session and the provider are reduced to booleans there, so the test's
// thread gets no reference to either.
async::Task<AuthorizerState> stateOf(std::shared_ptr<OAuth2Authorizer> authorizer) {
    co_await async::switch_to(authorizer->oauth2().actor().executor());
    co_return AuthorizerState{authorizer->windowController, authorizer->authenticationSession != nullptr,
                              authorizer->webAuthenticationPresentationContextProvider != nullptr};
}

class OAuth2EmbeddedAuthorizeTest : public testing::SignInTest {
  protected:
    // Runs the loop until the read on the actor has finished. Without a value the result is the
    // empty state: null and twice false.
    AuthorizerState state(const std::shared_ptr<OAuth2Authorizer>& authorizer) {
        auto outcome = await(stateOf(authorizer));
        return outcome.value.value_or(AuthorizerState{});
    }

    // The factory reads web_ when it is called, not when the controller is made, so controllers of
    // one test share a recorder unless the test replaces web_.
    std::shared_ptr<OAuth2WebViewController> controller(const std::string& redirect) {
        auto made = OAuth2WebViewController::make(actor_, [this](OAuth2Actor&) { return web_; });
        made->setInterceptURLString(redirect);
        return made;
    }

    // The web view's decision for a navigation to `url`, once the actor has worked it out.
    std::optional<pw::NavigationActionPolicy> decide(const std::shared_ptr<OAuth2WebViewController>& made,
                                                     std::optional<std::string> url) {
        // The callback writes to these locals, so the function must not return before the answer
        // has come. It may come late, because the controller can first have to run the onIntercept
        // task.
        std::optional<pw::NavigationActionPolicy> decided;
        int answers = 0;
        made->decide_policy(pw::NavigationAction{std::move(url)}, [&](pw::NavigationActionPolicy policy) {
            decided = policy;
            ++answers;
        });
        tavit::testing::waitUntil(loop_, [&] { return answers > 0; });
        // Gives a second answer the time to arrive; a navigation must be decided exactly once,
        // which the count checks.
        loop_.run_until_idle();
        EXPECT_EQ(answers, 1);
        return decided;
    }

    std::shared_ptr<RecordingWebView> web_ = std::make_shared<RecordingWebView>();
    // Collects the windows of a whole test, so tests with several sign-ins take the last one made
    // or compare counts.
    std::shared_ptr<testing::RecordingWindowFactory> windows_ =
        std::make_shared<testing::RecordingWindowFactory>();
};

TEST_F(OAuth2EmbeddedAuthorizeTest, InterceptionRuleTable) {
    struct Case {
        const char* redirect;
        const char* navigation;
        bool intercepted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/cb", "http://127.0.0.1:9000/cb?code=1&state=2", true},  // port, query ignored
        {"myapp://auth", "myapp://auth/", true},                                        // "" + "/" is "/"
        {"myapp://auth/", "myapp://auth", true},
        {"myapp://auth/cb", "myapp://auth/cb#fragment", true},
        {"myapp://auth/cb", "myapp://auth/cb/more", false},
        {"myapp://auth/cb", "otherapp://auth/cb", false},
        {"myapp://auth/cb", "myapp://other/cb", false},
        {"myapp://auth/cb", "MYAPP://auth/cb", false},        // compared exactly
        {"myapp:/callback", "myapp:/callback?code=1", true},  // both hosts absent
        {"myapp:/callback", "myapp://host/callback", false},
    };
    // Runs each row twice: through the bare rule, then through a controller, to show that the
    // navigation decision follows the rule and that the handler is asked just for matching URLs.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.redirect) + " <- " + c.navigation);
        EXPECT_EQ(OAuth2WebViewController::matchesRedirect(UrlComponents::parse(c.redirect), c.navigation),
                  c.intercepted);
        auto made = controller(c.redirect);
        std::vector<std::string> handed;
        // A coroutine lambda reads its captures from the closure, not from its own frame. The
        // closure has to outlive the task, which it does here as a member of the controller.
        made->onIntercept = [&handed](std::string url) -> async::Task<bool> {
            handed.push_back(url);
            co_return true;
        };
        // A redirect the handler accepted is cancelled, so the web view does not try to load the
        // callback address as a page.
        EXPECT_EQ(decide(made, c.navigation),
                  c.intercepted ? pw::NavigationActionPolicy::cancel : pw::NavigationActionPolicy::allow);
        EXPECT_EQ(handed.size(), c.intercepted ? 1U : 0U);
    }

    // A matching URL alone is not enough to cancel. The new controller has no handler at first,
    // then gets one that answers false, and both times the page loads as usual.
    auto made = controller("myapp://auth/cb");
    EXPECT_EQ(decide(made, "myapp://auth/cb"), pw::NavigationActionPolicy::allow) << "no onIntercept";
    made->onIntercept = [](std::string) -> async::Task<bool> { co_return false; };
    EXPECT_EQ(decide(made, "myapp://auth/cb"), pw::NavigationActionPolicy::allow) << "handler refused it";
    EXPECT_EQ(decide(made, std::nullopt), pw::NavigationActionPolicy::allow) << "no URL";

    // Unparsable redirect text is discarded; the earlier components stay.
    made->setInterceptURLString("not a url");
    EXPECT_FALSE(made->interceptURLString());
    ASSERT_TRUE(made->interceptComponents());
    EXPECT_EQ(made->interceptComponents()->host, "auth");
}

TEST_F(OAuth2EmbeddedAuthorizeTest, PagesErrorsAndTheOutOfBandTitle) {
    auto made = controller("urn:ietf:wg:oauth:2.0:oob");
    made->setStartURL("https://login.example/authorize?x=1");
    // Loading builds the spinner and leaves the web view hidden. The list compared after
    // viewWillAppear has a single entry, so loading and appearing together may request the start
    // page just once.
    ASSERT_TRUE(made->loadView());
    EXPECT_FALSE(made->webViewShown());
    ASSERT_TRUE(made->progressIndicator);
    EXPECT_TRUE(made->progressIndicator->animating);
    made->viewWillAppear();
    EXPECT_EQ(web_->requests, std::vector<std::string>{"https://login.example/authorize?x=1"});

    // A cancelled load shows nothing; another failure shows its description, escaped.
    made->did_fail_navigation({pw::NavigationErrorKind::cancelled, "cancelled"});
    EXPECT_TRUE(web_->pages.empty());
    made->did_fail_navigation({pw::NavigationErrorKind::failed, "<script>alert('x')</script> & more"});
    ASSERT_EQ(web_->pages.size(), 1U);
    // The description is placed in HTML, so its markup characters become numeric entities: < turns
    // into &#x3C; and ' into &#x27;. The ampersands of those entities must not be escaped again,
    // or &#x3C; would end up as &#x26;#x3C; and show as text.
    EXPECT_EQ(web_->pages[0],
              "<p style=\"text-align:center;font:'helvetica neue', sans-serif;color:red\">"
              "&#x3C;script&#x3E;alert(&#x27;x&#x27;)&#x3C;/script&#x3E; &#x26; more</p>");
    // Showing the error also uncovers the web view and stops the spinner; otherwise the text would
    // sit in a hidden view.
    EXPECT_TRUE(made->webViewShown());
    EXPECT_FALSE(made->progressIndicator->animating);

    // The out-of-band page's title carries the answer.
    auto oob = controller("urn:ietf:wg:oauth:2.0:oob");
    std::vector<std::string> handed;
    oob->onIntercept = [&handed](std::string url) -> async::Task<bool> {
        handed.push_back(url);
        co_return true;
    };
    ASSERT_TRUE(oob->loadView());
    web_->pageTitle = "Success code=abc&state=xyz";
    oob->did_finish_navigation();
    // The handler runs as a task after did_finish_navigation has returned, hence the wait. The
    // idle run then leaves time for a second call, which the comparison of the whole list would
    // catch.
    tavit::testing::waitUntil(loop_, [&] { return !handed.empty(); });
    loop_.run_until_idle();
    EXPECT_EQ(handed, std::vector<std::string>{"http://localhost/?code=abc&state=xyz"});
    EXPECT_TRUE(oob->progressIndicator->animating) << "the spinner keeps running";

    // A title without the answer marks an ordinary page for the user: the web view is uncovered
    // and the handler is not called again, so the count stays at 1.
    web_->pageTitle = "Signing in";
    oob->did_finish_navigation();
    tavit::testing::waitUntil(loop_, [&] { return oob->webViewShown(); });
    EXPECT_EQ(handed.size(), 1U);

    auto empty = OAuth2WebViewController::make(actor_, [this](OAuth2Actor&) { return web_; });
    // The recorder is shared with the two controllers above, so its current entry is emptied
    // before a controller without a start URL appears. That controller writes a message as its
    // page in place of a request.
    web_->current.reset();
    empty->viewWillAppear();
    EXPECT_EQ(web_->pages.back(), "There is no `startURL`");
}

TEST_F(OAuth2EmbeddedAuthorizeTest, TheSheetLeavesRoomForCancelAndTheUserCancelsOnce) {
    auto made = controller("myapp://auth/cb");
    // Has to be set before loadView, which builds the layout and adds the Cancel button just for a
    // sheet.
    made->willBecomeSheet = true;
    int cancels = 0;
    made->onWillCancel = [&] { ++cancels; };
    ASSERT_TRUE(made->loadView("Tavit/1.0"));
    EXPECT_EQ(web_->userAgent, "Tavit/1.0");
    const auto& root = made->view();
    EXPECT_EQ(root->frame(), (platform::view::Rect{0, 0, 600, 500}));
    // Finds a constraint by its view and attribute. A missing one is reported and gives 0, which
    // matches none of the offsets expected below.
    auto constraintOf = [&](const platform::view::View* item,
                            platform::view::LayoutConstraint::Attribute what) {
        for (const auto& constraint : root->constraints()) {
            if (constraint.item == item && constraint.attribute == what) {
                return constraint.constant;
            }
        }
        ADD_FAILURE() << "no constraint";
        return 0.0;
    };
    using Attribute = platform::view::LayoutConstraint::Attribute;
    // The web view ends 40 short of the bottom and the button 10 short of it, which leaves a strip
    // 30 high for the button.
    EXPECT_EQ(constraintOf(made->webViewHost().get(), Attribute::bottom), -40);
    ASSERT_TRUE(made->cancelButton());
    EXPECT_EQ(made->cancelButton()->title(), "Cancel");
    EXPECT_EQ(constraintOf(made->cancelButton().get(), Attribute::trailing), -10);
    EXPECT_EQ(constraintOf(made->cancelButton().get(), Attribute::bottom), -10);

    // Tapping Cancel tells the owner through onWillCancel and stops the page load.
    made->cancelButton()->tap();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(web_->stops, 1);
    EXPECT_FALSE(made->windowShouldClose()) << "the owner closes the window";
    // The controller reports both presses, so the count reaches 2. That the sign-in still ends a
    // single time is checked in CancellingTheWindowAndARefusedRedirect.
    EXPECT_EQ(cancels, 2);
    // With no owner listening nobody else would close the window, so it is allowed to close
    // itself.
    made->onWillCancel = nullptr;
    EXPECT_TRUE(made->windowShouldClose());

    auto window = controller("myapp://auth/cb");
    ASSERT_TRUE(window->loadView());
    EXPECT_FALSE(window->cancelButton());
}

// The state the authorize page was opened with.
std::string stateOf(const std::string& authorizeURL) {
    const auto at = authorizeURL.find("state=");
    // Needs a URL that contains "state=", whose length is the 6. For a?state=S1&b, at is 2 and the
    // & is at 10, so 10 - 2 - 6 = 2 characters from position 8 give S1. If state comes last, find
    // returns npos and substr clips the huge count at the end of the string.
    return authorizeURL.substr(at + 6, authorizeURL.find('&', at) - at - 6);
}

TEST_F(OAuth2EmbeddedAuthorizeTest, TheCodeGrantSignsInThroughANewWindowOrASheetThatGoAway) {
    // This one queued answer serves the token requests of both rounds.
    routes_.queueToken("authorization_code", Reply::json(kTokenAnswer));
    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet" : "new window");
        // A fresh recorder for each round; with the old one the wait below would end at once on
        // the first round's request, and its outdated state would go into the redirect.
        web_ = std::make_shared<RecordingWebView>();
        auto client = makeClient<OAuth2CodeGrant>();
        auto authorizer = std::dynamic_pointer_cast<OAuth2Authorizer>(client->authorizer);
        ASSERT_TRUE(authorizer);
        authorizer->setEmbeddedUI({[this](OAuth2Actor&) { return web_; }, windows_, nullptr});
        client->authConfig.authorizeEmbedded = true;
        client->authConfig.ui.useAuthenticationSession = false;
        client->authConfig.ui.title = "Sign in";
        auto parent = std::make_shared<RecordingWindow>();
        // A parent window in authorizeContext selects the sheet; without it the sign-in opens a
        // window of its own.
        if (sheet) {
            client->authConfig.authorizeContext = parent;
        }
        Outcome<std::optional<OAuth2JSON>> authorizing;
        scope_.spawn(loop_, testing::capture(client->authorize(), &authorizing));
        // Also stops when the sign-in has already ended, so that an early failure is reported with
        // its text and does not leave the test waiting for a page.
        tavit::testing::waitUntil(loop_, [&] { return !web_->requests.empty() || authorizing.done; });
        ASSERT_FALSE(authorizing.done) << thrownDescription(authorizing.error);
        auto window = windows_->made.back();
        EXPECT_EQ(window->settings.title, "Sign in");
        EXPECT_EQ(window->settings.width, 600);
        if (sheet) {
            EXPECT_EQ(parent->events, (std::vector<std::string>{"front", "beginSheet"}));
            // The parent carries the sheet, so the authorizer keeps no window controller for it.
            EXPECT_FALSE(state(authorizer).windowController);
        } else {
            EXPECT_EQ(window->events, (std::vector<std::string>{"center", "show"}));
            EXPECT_EQ(state(authorizer).windowController, window);
        }
        // Plays the server's redirect. It repeats the state the page was opened with, because an
        // answer with another state is refused before its code is redeemed.
        const std::string redirect =
            "http://127.0.0.1:9/callback?code=CODE-1&state=" + stateOf(web_->requests.front());
        EXPECT_EQ(decide(window->content, redirect), pw::NavigationActionPolicy::cancel);
        tavit::testing::waitUntil(loop_, [&] { return authorizing.done; });
        ASSERT_TRUE(authorizing.value) << thrownDescription(authorizing.error);
        EXPECT_EQ(client->clientConfig.accessToken, "AT-new");
        // The window or sheet may go away after authorize has completed, so the remaining work is
        // run before the last event is read.
        loop_.run_until_idle();
        if (sheet) {
            EXPECT_EQ(parent->events.back(), "endSheet");
        } else {
            EXPECT_EQ(window->events.back(), "close");
            EXPECT_FALSE(state(authorizer).windowController);
        }
    }
}

// The web view is made before anything is shown, so a factory that returns null leaves no empty
// window or sheet behind.
TEST_F(OAuth2EmbeddedAuthorizeTest, AWebViewThatCannotBeMadeEndsTheSignInAndShowsNoWindow) {
    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet" : "new window");
        auto client = makeClient<OAuth2CodeGrant>();
        auto authorizer = std::dynamic_pointer_cast<OAuth2Authorizer>(client->authorizer);
        ASSERT_TRUE(authorizer);
        authorizer->setEmbeddedUI(
            {[](OAuth2Actor&) { return std::shared_ptr<pw::WebView>(); }, windows_, nullptr});
        client->authConfig.authorizeEmbedded = true;
        client->authConfig.ui.useAuthenticationSession = false;
        auto parent = std::make_shared<RecordingWindow>();
        if (sheet) {
            client->authConfig.authorizeContext = parent;
        }
        int ends = 0;
        client->afterAuthorizeOrFail = [&ends](const OAuth2Result<OAuth2JSON>&) { ++ends; };
        const std::size_t windowsBefore = windows_->made.size();
        // Can be awaited directly: the sign-in fails without needing an answer from the test.
        auto authorizing = await(client->authorize());
        EXPECT_EQ(thrownCase(authorizing.error), OAuth2Error::Case::unableToOpenAuthorizeURL);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(windows_->made.size(), windowsBefore);
        // The parent is not even brought to the front, which a successful sheet does first.
        EXPECT_TRUE(parent->events.empty());
        EXPECT_FALSE(state(authorizer).windowController);
    }
    // The same failure seen at the controller: loadView returns it as an error, and the view does
    // not count as loaded.
    auto unmade =
        OAuth2WebViewController::make(actor_, [](OAuth2Actor&) { return std::shared_ptr<pw::WebView>(); });
    const OAuth2Result<void> loaded = unmade->loadView();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), OAuth2Error::of(OAuth2Error::Case::unableToOpenAuthorizeURL));
    EXPECT_FALSE(unmade->isViewLoaded());
}

TEST_F(OAuth2EmbeddedAuthorizeTest, CancellingTheWindowAndARefusedRedirect) {
    auto client = makeClient<OAuth2CodeGrant>();
    auto authorizer = std::dynamic_pointer_cast<OAuth2Authorizer>(client->authorizer);
    authorizer->setEmbeddedUI({[this](OAuth2Actor&) { return web_; }, windows_, nullptr});
    client->authConfig.authorizeEmbedded = true;
    client->authConfig.ui.useAuthenticationSession = false;
    Outcome<std::optional<OAuth2JSON>> authorizing;
    scope_.spawn(loop_, testing::capture(client->authorize(), &authorizing));
    tavit::testing::waitUntil(loop_, [&] { return !web_->requests.empty(); });
    auto window = windows_->made.back();
    // A redirect with a wrong state: one warning, and the web view loads it.
    const std::size_t warnings = logger_->linesContaining("Cannot intercept redirect URL: ").size();
    // The handler refuses the forged state, so the navigation is allowed. The code is not
    // redeemed, and the sign-in ends with invalidState.
    EXPECT_EQ(decide(window->content, "http://127.0.0.1:9/callback?code=CODE-1&state=forged"),
              pw::NavigationActionPolicy::allow);
    EXPECT_EQ(logger_->linesContaining("Cannot intercept redirect URL: ").size(), warnings + 1);
    EXPECT_TRUE(routes_.tokenRequests("authorization_code").empty());
    tavit::testing::waitUntil(loop_, [&] { return authorizing.done; });
    EXPECT_EQ(thrownCase(authorizing.error), OAuth2Error::Case::invalidState);

    // The window's close button while authorizing ends it as cancelled, once, however often the user
    // presses it or Cancel before the window has gone.
    std::vector<OAuth2Error::Case> ends;
    // Set after the first sign-in has ended, so the list holds the ends of the second alone. An
    // unexpected success is entered as generic, which the expected list does not contain.
    client->afterAuthorizeOrFail = [&ends](const OAuth2Result<OAuth2JSON>& outcome) {
        ends.push_back(outcome ? OAuth2Error::Case::generic : outcome.error().kind());
    };
    Outcome<std::optional<OAuth2JSON>> again;
    scope_.spawn(loop_, testing::capture(client->authorize(), &again));
    // The first sign-in made one window; the second entry is the window of this one.
    tavit::testing::waitUntil(loop_, [&] { return windows_->made.size() == 2; });
    const auto content = windows_->made.back()->content;
    // The loop is not run between the three presses, so the later ones come before the test has
    // handled the first.
    EXPECT_FALSE(content->windowShouldClose());
    EXPECT_FALSE(content->windowShouldClose());
    content->cancel();
    tavit::testing::waitUntil(loop_, [&] { return again.done; });
    // A second report would arrive after the first had completed authorize; running the loop dry
    // lets it reach the list.
    loop_.run_until_idle();
    EXPECT_EQ(thrownCase(again.error), OAuth2Error::Case::requestCancelled);
    EXPECT_EQ(ends, std::vector<OAuth2Error::Case>{OAuth2Error::Case::requestCancelled});
}

// Made on the OAuth2 actor, started on the main thread: the test reads what the factory recorded only
// once the session has started, which orders those writes before its reads.
class ScriptedSession final : public OAuth2WebAuthenticationSession {
  public:
    explicit ScriptedSession(bool& started) : started_(started) {}
    // The ephemeral flag is recorded before started_ is raised, since the test reads it once it
    // sees started_. Returning true says the session is running, so the sign-in then waits for the
    // completion.
    bool start(std::function<std::shared_ptr<OAuth2Window>()>, bool ephemeral) override {
        startedEphemeral = ephemeral;
        started_ = true;
        return true;
    }
    // Kept for the test to call, in the place of the user finishing or dismissing the session.
    OAuth2WebAuthenticationSession::Completion completion;
    bool startedEphemeral = false;

  private:
    bool& started_;
};

TEST_F(OAuth2EmbeddedAuthorizeTest, TheSessionPathTakesTheRedirectSchemeAndReportsACancel) {
    auto client = makeClient<OAuth2CodeGrant>(
        {{"redirect_uris", JSONValue::array({JSONValue::string("myapp:/callback")})}});
    auto authorizer = std::dynamic_pointer_cast<OAuth2Authorizer>(client->authorizer);
    std::shared_ptr<ScriptedSession> session;
    std::optional<std::string> scheme;
    std::string redirect;
    bool started = false;  // main thread
    // There is no web view or window factory here, so the sign-in can get on only through the
    // session.
    authorizer->setEmbeddedUI({nullptr, nullptr,
                               [&](OAuth2Actor&, std::string, std::optional<std::string> callbackScheme,
                                   std::string whole, OAuth2WebAuthenticationSession::Completion completion) {
                                   scheme = std::move(callbackScheme);
                                   redirect = std::move(whole);
                                   session = std::make_shared<ScriptedSession>(started);
                                   session->completion = std::move(completion);
                                   return session;
                               }});
    // useAuthenticationSession is left at its default, which leads to the session; the window and
    // sheet tests switch it off.
    client->authConfig.authorizeEmbedded = true;
    client->authConfig.ui.prefersEphemeralWebBrowserSession = true;
    Outcome<std::optional<OAuth2JSON>> authorizing;
    scope_.spawn(loop_, testing::capture(client->authorize(), &authorizing));
    tavit::testing::waitUntil(loop_, [&] { return started || authorizing.done; });
    ASSERT_TRUE(started) << thrownDescription(authorizing.error);
    // The session gets the scheme on its own and the whole redirect beside it: myapp:/callback
    // gives myapp.
    EXPECT_EQ(scheme, "myapp");
    EXPECT_EQ(redirect, "myapp:/callback");
    EXPECT_TRUE(session->startedEphemeral);
    // No URL and a failure flagged true end the sign-in as requestCancelled, not as a general
    // error.
    session->completion(std::nullopt, OAuth2SessionFailure{true, nullptr});
    tavit::testing::waitUntil(loop_, [&] { return authorizing.done; });
    EXPECT_EQ(thrownCase(authorizing.error), OAuth2Error::Case::requestCancelled);
    loop_.run_until_idle();
    // Once the sign-in has ended, the authorizer lets go of the session and of the provider made
    // for it.
    EXPECT_FALSE(state(authorizer).hasSession);
    EXPECT_FALSE(state(authorizer).hasProvider);

    // The last two checks call the authorizer directly: a redirect that does not parse and a
    // missing redirect give different errors.
    auto notURL = await(authorizer->startAuthenticationSession("https://x/authorize", "not a url", false));
    EXPECT_EQ(thrownCase(notURL.error), OAuth2Error::Case::invalidRedirectURL);
    client->clientConfig.redirect.reset();
    auto noRedirect = await(testing::completing(
        authorizer->authorizeEmbedded(client->authConfig, platform::url::Url::parse("https://x/a").value())));
    EXPECT_EQ(thrownCase(noRedirect.error), OAuth2Error::Case::noRedirectURL);
}

}  // namespace
}  // namespace tavit::addin::oauth2
