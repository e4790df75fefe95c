// The embedded sign-in end to end on a display: a code-grant client opens its authorize page in a GTK
// window (a new window, a sheet on the application's window, or the web authentication session's own
// window), the page comes from the sign-in stand-in over HTTPS signed by the stand-in's test authority,
// the stand-in sends the browser on to the redirect, the view intercepts it, the code is exchanged for
// tokens at the stand-in's token endpoint, and the window goes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../platform/webkitgtk/DisplayFixture.h"
#include "../oauth2/OAuth2TestSupport.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2CodeGrant.h"
#include "tavit/addin/oauth2/OAuth2CustomAuthorizer.h"
#include "tavit/addin/oauth2gtk/GtkOAuth2ViewController.h"
#include "tavit/addin/oauth2gtk/GtkOAuth2Window.h"
#include "tavit/addin/oauth2gtk/OAuth2GtkUI.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/http/IoThread.h"
#include "tavit/keychain/Keychain.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/standins/service/SignInRoutes.h"
#include "tavit/standins/service/TestCertificateAuthority.h"
#include "tavit/system/Clocks.h"
#include "tavit/testing/GlibWait.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::oauth2gtk {
namespace {

namespace async = platform::async;
using common::JSONValue;
using oauth2::OAuth2Error;
using oauth2::OAuth2JSON;
using oauth2::testing::Outcome;
using standins::service::Reply;
using standins::service::SignInRoutes;

// The windows of this desktop, kept so the test can look at them.
class KeptWindows final : public oauth2::OAuth2WindowFactory {
  public:
    // Hands the call to the real GTK factory and narrows the result to GtkOAuth2Window, so tests
    // can ask for its native window and closed state. A window of another type would come out of
    // the cast as null, and be both recorded and returned as null.
    std::shared_ptr<oauth2::OAuth2Window> makeWindow(
        const oauth2::OAuth2WindowSettings& settings,
        std::shared_ptr<oauth2::OAuth2WebViewController> content) override {
        auto window =
            std::dynamic_pointer_cast<GtkOAuth2Window>(real_.makeWindow(settings, std::move(content)));
        // The extra strong reference keeps the window object alive after the sign-in has let go of
        // it, which the later isClosed() checks depend on.
        made.push_back(window);
        return window;
    }
    std::vector<std::shared_ptr<GtkOAuth2Window>> made;

  private:
    GtkOAuth2WindowFactory real_;
};

class EmbeddedSignInTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAVIT_REQUIRE_DISPLAY();
        // The actor needs its main executor before a client is made; TearDown takes it away again.
        actor_.setMainExecutor(&main_);
        routes_.install(server_);
        // This is the only token reply queued. The first test exchanges three codes against it and
        // expects AT-new each time.
        routes_.queueToken(
            "authorization_code",
            Reply::json(R"({"access_token":"AT-new","token_type":"Bearer","expires_in":3600})"));
        // Only the stand-in's authority vouches for its server: nothing else makes the page load.
        ASSERT_TRUE(platform::webkitgtk::trust_certificate_authority(authority_.certificatePem()));
    }
    void TearDown() override {
        // New work is stopped first, by closing the scope and shutting the actor down. The drain
        // below then lets what is already pending run while main_ is still open.
        scope_.close();
        actor_.shutdown();
        // Windows let go now are released by the main loop.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // Closed after the drain, so work already posted to it has had its turn.
        main_.close();
        actor_.setMainExecutor(nullptr);
    }

    // Makes a client set up for a window of its own; a test asks for a sheet or the session by
    // changing authConfig before it authorizes. The path comes without its leading slash, which is
    // added here: "oauth2/authorize/wait" becomes "/oauth2/authorize/wait", the form in which the
    // server registers it.
    std::shared_ptr<oauth2::OAuth2CodeGrant> makeClient(std::string_view authorizePath) {
        const OAuth2JSON settings{
            {"client_id", JSONValue::string("cid")},
            {"authorize_uri", JSONValue::string(server_.url("/" + std::string(authorizePath)))},
            {"token_uri", JSONValue::string(server_.url("/oauth2/token"))},
            {"redirect_uris", JSONValue::array({JSONValue::string(std::string(kRedirect))})},
            {"keychain", JSONValue::boolean(false)}};
        // Each client gets a new memory keychain, so a later client in the same test can't find
        // the token an earlier one was given and skip its sign-in.
        auto client = std::make_shared<oauth2::OAuth2CodeGrant>(
            actor_, settings, std::make_shared<platform::keychain::MemoryKeychain>(),
            std::make_shared<platform::workspace::RecordingWorkspace>(),
            oauth2::OAuth2Clocks{clocks_, actor_.clock()});
        oauth2::OAuth2SessionConfiguration configuration{&io_, {}};
        configuration.configuration.trust = platform::http::TlsTrust::only(authority_.certificatePem());
        client->setSessionConfiguration(configuration);
        client->setLogger(logger_);
        oauth2::OAuth2EmbeddedUI ui = embeddedUI();
        // Only the window factory of the GTK UI is replaced. All clients of a test share the one
        // factory, so windows_->made lists their windows in the order they were made.
        ui.windows = windows_;
        // Reached through a cast because setEmbeddedUI belongs to the concrete authorizer; a
        // client with another kind of authorizer would give null here.
        std::dynamic_pointer_cast<oauth2::OAuth2Authorizer>(client->authorizer)->setEmbeddedUI(std::move(ui));
        client->authConfig.authorizeEmbedded = true;
        client->authConfig.ui.useAuthenticationSession = false;
        // Adds one entry for each end the client reports: nullopt for success, the error's case
        // for a failure. Keeping a list and not just the last value is what lets a test see an end
        // reported twice.
        client->afterAuthorizeOrFail = [this](const oauth2::OAuth2Result<OAuth2JSON>& outcome) {
            ends_.push_back(outcome ? std::optional<OAuth2Error::Case>() : outcome.error().kind());
        };
        return client;
    }

    // Starts the sign-in on main_ and turns the main context until it has ended. Only for sign-ins
    // that end without the user: one that waits for a click or a close would hold this call until
    // the wait gives up.
    Outcome<std::optional<OAuth2JSON>> authorize(const std::shared_ptr<oauth2::OAuth2CodeGrant>& client) {
        Outcome<std::optional<OAuth2JSON>> outcome;
        scope_.spawn(main_, oauth2::testing::capture(client->authorize(), &outcome));
        // The message is a callable, so story() reads the request count, windows and log when it
        // is called, not as they were when the wait began.
        tavit::testing::waitUntilInMainContext([&] { return outcome.done; },
                                               [&] {
                                                   std::string text = "the sign-in to end: ";
                                                   return text += story();
                                               });
        return outcome;
    }

    // What happened, for a failure's message.
    std::string story() const {
        std::string text = std::to_string(server_.requestCount()) + " requests, " +
                           std::to_string(windows_->made.size()) + " windows; the library said:\n";
        for (const std::string& line : logger_->lines()) {
            text += line + "\n";
        }
        return text;
    }

    // The application's own window, for sheets.
    GtkWindow* applicationWindow() {
        // Made on first use, then reused for the rest of the test. GTK holds its own reference to
        // a toplevel window, so a plain pointer is enough here.
        if (parent_ == nullptr) {
            parent_ = GTK_WINDOW(gtk_window_new());
            gtk_window_set_default_size(parent_, 800, 600);
            gtk_window_present(parent_);
        }
        return parent_;
    }

    // Browsers refuse a few ports (9 among them) before any navigation is decided: this one is free to use.
    static constexpr std::string_view kRedirect = "http://127.0.0.1:8765/callback";

    // Members are destroyed in reverse order, so actor_, which points at main_ until TearDown,
    // goes before it.
    async::GlibMainExecutor main_;
    oauth2::OAuth2Actor actor_;
    const platform::system::Clocks clocks_;
    async::AsyncScope scope_{"embedded sign-in test"};
    const standins::service::TestCertificateAuthority authority_;
    // Takes the address of authority_, which must therefore be declared first.
    standins::service::ServiceStandIn server_{standins::service::ServiceStandIn::Options{&authority_}};
    SignInRoutes routes_;
    platform::http::IoThread io_;
    std::shared_ptr<KeptWindows> windows_ = std::make_shared<KeptWindows>();
    std::shared_ptr<oauth2::testing::CapturingLogger> logger_ =
        std::make_shared<oauth2::testing::CapturingLogger>(oauth2::OAuth2LogLevel::debug);
    // One success leaves {nullopt}; one cancelled sign-in leaves {requestCancelled}.
    std::vector<std::optional<OAuth2Error::Case>> ends_;
    GtkWindow* parent_ = nullptr;
};

// Runs the three ways one after another against the same server, so each turn compares counts with
// those taken at its start.
TEST_F(EmbeddedSignInTest, TheCodeComesBackThroughTheWindowTheSheetAndTheSessionWhichThenGo) {
    enum class Way { window, sheet, session };
    for (const Way way : {Way::window, Way::sheet, Way::session}) {
        SCOPED_TRACE(static_cast<int>(way));
        // The codes are code-0, code-1 and code-2. A different one each turn keeps the exchange
        // check below from passing on an earlier turn's request.
        routes_.issueAuthorizationCode("code-" + std::to_string(static_cast<int>(way)));
        // Goes 0, 1, 2 over the turns: the window and the sheet add one each, and the session must
        // leave it at 2.
        const std::size_t windowsBefore = windows_->made.size();
        const std::size_t authorizeBefore = routes_.authorizeRequests().size();
        auto client = makeClient(SignInRoutes::kAuthorizePath);
        std::shared_ptr<GtkOAuth2Window> parent;
        if (way == Way::sheet) {
            // Stays null for the other two ways, which also turns off the check on the parent at
            // the end of the turn.
            parent = GtkOAuth2Window::wrap(actor_, applicationWindow());
            client->authConfig.authorizeContext = parent;
        }
        client->authConfig.ui.useAuthenticationSession = way == Way::session;
        // Without this the second turn would find two successes in the list and fail the check for
        // exactly one.
        ends_.clear();

        const Outcome<std::optional<OAuth2JSON>> outcome = authorize(client);
        ASSERT_TRUE(outcome.value) << (outcome.error ? oauth2::asOAuth2Error(outcome.error).description()
                                                     : "");
        EXPECT_EQ(client->clientConfig.accessToken, "AT-new");
        EXPECT_EQ(ends_, std::vector<std::optional<OAuth2Error::Case>>{std::nullopt});

        // The page came from the stand-in, asked for the redirect with a state, and the code it issued
        // went to the token endpoint with the same redirect.
        const auto authorizeRequests = routes_.authorizeRequests();
        ASSERT_EQ(authorizeRequests.size(), authorizeBefore + 1);
        EXPECT_EQ(authorizeRequests.back().field("redirect_uri"), kRedirect);
        EXPECT_FALSE(authorizeRequests.back().field("state").empty());
        const auto exchanges = routes_.tokenRequests("authorization_code");
        ASSERT_FALSE(exchanges.empty());
        EXPECT_EQ(exchanges.back().field("code"), "code-" + std::to_string(static_cast<int>(way)));
        EXPECT_EQ(exchanges.back().field("redirect_uri"), kRedirect);

        if (way == Way::session) {
            // The session's window is its own, not one of the authorizer's.
            EXPECT_EQ(windows_->made.size(), windowsBefore);
            // The session's window isn't in made, so the checks below would look at the sheet of
            // the turn before.
            continue;
        }
        ASSERT_EQ(windows_->made.size(), windowsBefore + 1);
        const std::shared_ptr<GtkOAuth2Window> window = windows_->made.back();
        if (way == Way::sheet) {
            EXPECT_EQ(gtk_window_get_transient_for(window->native()), parent_);
            EXPECT_TRUE(gtk_window_get_modal(window->native()));
        }
        // The sign-in can end before its window has finished closing, so the loop is turned
        // further. The kept reference makes the question possible.
        tavit::testing::waitUntilInMainContext([&] { return window->isClosed(); },
                                               "the window goes by itself");
        if (parent) {
            // Closing the sheet must leave the application's window open.
            EXPECT_FALSE(parent->isClosed());
        }
    }
}

TEST_F(EmbeddedSignInTest, ARefusalEndsTheSignInWithoutATokenRequest) {
    auto client = makeClient(SignInRoutes::kDeniedAuthorizePath);
    const Outcome<std::optional<OAuth2JSON>> outcome = authorize(client);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(oauth2::asOAuth2Error(outcome.error).kind(), OAuth2Error::Case::accessDenied);
    EXPECT_EQ(routes_.authorizeRequests().size(), 1U);
    EXPECT_TRUE(routes_.tokenRequests("authorization_code").empty());
    EXPECT_FALSE(client->clientConfig.accessToken);
    ASSERT_EQ(windows_->made.size(), 1U);
    tavit::testing::waitUntilInMainContext([&] { return windows_->made.back()->isClosed(); });
}

// The sign-in is spawned here and not through authorize(), which would wait for an end that comes
// only once the sheet is closed.
TEST_F(EmbeddedSignInTest, ClosingTheSheetCancelsTheSignInOnce) {
    // A sign-in page that waits for the user.
    Reply page;
    page.contentType = "text/html; charset=utf-8";
    page.body = "<!DOCTYPE html><html><head><title>Sign in</title></head><body><form></form></body></html>";
    // The page has no redirect, so the sign-in stays pending until the test acts.
    server_.on("GET", "/oauth2/authorize/wait", page);
    auto client = makeClient("oauth2/authorize/wait");
    auto parent = GtkOAuth2Window::wrap(actor_, applicationWindow());
    client->authConfig.authorizeContext = parent;

    Outcome<std::optional<OAuth2JSON>> outcome;
    scope_.spawn(main_, oauth2::testing::capture(client->authorize(), &outcome));
    // Both conditions are needed: the page must have been asked for and the sheet attached, and
    // attachedSheet() is null until then.
    tavit::testing::waitUntilInMainContext(
        [&] { return server_.requestCount() > 0 && parent->attachedSheet() != nullptr; });
    // A reference of the test's own, since the sheet is still asked for its state after it has
    // left its parent.
    const std::shared_ptr<GtkOAuth2Window> sheet = parent->attachedSheet();
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(sheet->native())));
    EXPECT_FALSE(outcome.done);

    // The user presses the close button twice before the sheet has gone.
    gtk_window_close(sheet->native());
    // No turn of the loop is made between the two presses. If the second were reported as well,
    // ends_ would hold two entries.
    gtk_window_close(sheet->native());
    tavit::testing::waitUntilInMainContext([&] { return outcome.done; });
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(oauth2::asOAuth2Error(outcome.error).kind(), OAuth2Error::Case::requestCancelled);
    tavit::testing::waitUntilInMainContext([&] { return sheet->isClosed(); });
    // Nothing else arrives late.
    for (int turn = 0; turn < 50; ++turn) {
        // FALSE keeps a turn from blocking when nothing is pending, so the fifty turns finish even
        // on an idle loop.
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_EQ(ends_, std::vector<std::optional<OAuth2Error::Case>>{OAuth2Error::Case::requestCancelled});
    EXPECT_FALSE(parent->isClosed());
    EXPECT_TRUE(routes_.tokenRequests("authorization_code").empty());
}

// The order of the four sign-ins matters. The first private one is given the cookie, the second
// must not send it, and the third, the first in the process's session, must not either. That third
// one is given the cookie in turn, and the fourth sends it.
TEST_F(EmbeddedSignInTest, APrivateSessionKeepsNoCookieAfterItEnds) {
    // The sign-in page keeps its session in a cookie, another one for every run of this test.
    std::random_device random;
    // The checks search for this value and not for the cookie's name, so a cookie left by an
    // earlier run can't be mistaken for this one's.
    std::string value = "signin-";
    value.append(std::to_string(random())).append(std::to_string(random()));
    // Max-Age makes the cookie outlive a single page, and Secure is met because the page is served
    // over HTTPS.
    routes_.setAuthorizeCookie("signin=" + value + "; Path=/; Secure; HttpOnly; Max-Age=3600");
    // Signs in through the web authentication session; the cookies the sign-in page was sent.
    const auto signInThroughSession = [&](bool prefersPrivate) {
        // A new client each time leaves the browser session as the only place where the cookie
        // could be carried over.
        auto client = makeClient(SignInRoutes::kAuthorizePath);
        client->authConfig.ui.useAuthenticationSession = true;
        client->authConfig.ui.prefersEphemeralWebBrowserSession = prefersPrivate;
        const Outcome<std::optional<OAuth2JSON>> outcome = authorize(client);
        EXPECT_TRUE(outcome.value) << (outcome.error ? oauth2::asOAuth2Error(outcome.error).description()
                                                     : "");
        // Sign-ins run one at a time, so the last authorize request is the one just made.
        return routes_.authorizeRequests().back().request.header("Cookie");
    };

    EXPECT_EQ(signInThroughSession(true).find(value), std::string::npos);
    EXPECT_EQ(signInThroughSession(true).find(value), std::string::npos) << "the first session's cookie went";
    EXPECT_EQ(signInThroughSession(false).find(value), std::string::npos) << "nor is it in the process's";
    // The process's own session keeps the cookie it was given: the checks above would have seen one.
    EXPECT_NE(signInThroughSession(false).find(value), std::string::npos);
}

// No page or server takes part: the authorizer presents a plain GTK widget. The context wraps a
// widget inside the window, so the sheet's parent has to be found from that widget.
TEST_F(EmbeddedSignInTest, TheLoginFormShowsAsASheetOverTheApplicationsViewUntilDismissed) {
    GtkWindow* window = applicationWindow();
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_window_set_child(window, content);
    const auto context = GtkOAuth2ViewController::make(actor_, content);
    const auto form = GtkOAuth2ViewController::make(actor_, gtk_label_new("User name and password"));
    oauth2::OAuth2CustomAuthorizer authorizer(actor_);

    Outcome<bool> presented;
    scope_.spawn(
        main_, oauth2::testing::capture(oauth2::testing::completing(authorizer.present(form, context, true)),
                                        &presented));
    tavit::testing::waitUntilInMainContext([&] { return presented.done; });
    ASSERT_TRUE(presented.value) << (presented.error ? oauth2::asOAuth2Error(presented.error).description()
                                                     : "");
    GtkWindow* sheet = form->sheetWindow();
    // Stops here on null, as the GTK calls below need a real window.
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(sheet), window);
    EXPECT_TRUE(gtk_window_get_modal(sheet));
    EXPECT_FALSE(gtk_window_get_decorated(sheet));
    EXPECT_EQ(gtk_window_get_child(sheet), form->view());
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(sheet)));
    EXPECT_EQ(authorizer.presentedController, form);

    authorizer.dismissLoginController(true);
    // Checked before the loop turns: the authorizer lets go of the form at once, while the sheet
    // may need more turns to go.
    EXPECT_FALSE(authorizer.presentedController);
    tavit::testing::waitUntilInMainContext([&] { return form->sheetWindow() == nullptr; });
    // A GTK widget has one parent at most, so the form must be out of the sheet before it could be
    // shown elsewhere.
    EXPECT_EQ(gtk_widget_get_parent(form->view()), nullptr) << "the form stays the controller's";
    EXPECT_EQ(gtk_window_get_child(window), content);
}

}  // namespace
}  // namespace tavit::addin::oauth2gtk
