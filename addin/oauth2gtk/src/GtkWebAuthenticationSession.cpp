/*
 * Runs one sign-in in a window and reports its outcome through a completion called at most once.
 * start() builds a controller that watches for the redirect, puts it in a window and loads the
 * page; the redirect and the user's cancel both lead to State::end(), which reports the result and
 * has the window closed on the main thread. The state is shared, and callbacks hold it weakly, so
 * a late one finds nothing to do once the session has gone.
 */
#include "tavit/addin/oauth2gtk/GtkWebAuthenticationSession.h"

#include <atomic>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/addin/oauth2gtk/GtkOAuth2Window.h"

namespace tavit::addin::oauth2gtk {

namespace async = platform::async;
using oauth2::OAuth2SessionFailure;
using oauth2::OAuth2WebViewController;

// Owned by the session, and for a last moment by the task its destructor posts.
struct GtkWebAuthenticationSession::State : std::enable_shared_from_this<State> {
    explicit State(oauth2::OAuth2Actor& actor) : actor(actor) {}

    oauth2::OAuth2Actor& actor;
    std::string url;
    std::string redirect;
    Completion completion;
    OAuth2WebViewController::WebViewFactory makeWebView;
    OAuth2WebViewController::WebViewFactory makeEphemeralWebView;
    // Atomic so that exactly one caller of end() sees false from the exchange. It also bars a new
    // start() after the end.
    std::atomic<bool> ended{false};
    // Main thread.
    std::shared_ptr<OAuth2WebViewController> controller;
    std::shared_ptr<GtkOAuth2Window> window;

    // The first end wins: a redirect and a cancel racing each other end the session once.
    void end(std::optional<std::string> callbackURL, OAuth2SessionFailure failure) {
        // With a redirect and then a cancel, the first exchange returns false and goes on; the
        // second returns true and leaves, so the redirect's URL is what gets reported.
        if (ended.exchange(true)) {
            return;
        }
        // Moved out before the call: the completion may let the session go, and must not be
        // destroyed while it runs.
        Completion done = std::move(completion);
        completion = nullptr;
        // Weak, because the destructor closes the window itself if the session goes before this
        // task runs.
        oauth2::postOnMainThread(actor, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->closeWindow();
            }
        });
        if (done) {
            done(std::move(callbackURL), std::move(failure));
        }
    }

    // Main thread only. It may run twice, from end() and from the destructor; the second time
    // finds both pointers empty.
    void closeWindow() {
        if (window) {
            window->close();
            window.reset();
        }
        controller.reset();
    }
};

namespace {

// A function of its own rather than a coroutine lambda: its parameters are copied into the
// coroutine, while a lambda's captures would die with the lambda. It answers true even when the
// session has gone, so the redirect is not loaded in that case either.
async::Task<bool> interceptRedirect(std::weak_ptr<GtkWebAuthenticationSession::State> weak, std::string url) {
    if (auto state = weak.lock()) {
        state->end(std::move(url), OAuth2SessionFailure{});
    }
    co_return true;
}

}  // namespace

GtkWebAuthenticationSession::GtkWebAuthenticationSession(
    oauth2::OAuth2Actor& actor, std::string url, std::string redirect, Completion completion,
    OAuth2WebViewController::WebViewFactory makeWebView,
    OAuth2WebViewController::WebViewFactory makeEphemeralWebView)
    : state_(std::make_shared<State>(actor)) {
    state_->url = std::move(url);
    state_->redirect = std::move(redirect);
    state_->completion = std::move(completion);
    state_->makeWebView = std::move(makeWebView);
    state_->makeEphemeralWebView = std::move(makeEphemeralWebView);
}

GtkWebAuthenticationSession::~GtkWebAuthenticationSession() {
    // A session let go before it ended (its owner went) leaves no window behind.
    oauth2::OAuth2Actor& actor = state_->actor;
    // Bypasses end(), so dropping an unfinished session does not call its completion. The actor is
    // read beforehand because `state_` is moved from in this call.
    oauth2::postOnMainThread(actor, [state = std::move(state_)] { state->closeWindow(); });
}

// False means that nothing was shown and the completion was not called. The controller and window
// are stored after the last check, so a failed start leaves the state as it was.
bool GtkWebAuthenticationSession::start(
    std::function<std::shared_ptr<oauth2::OAuth2Window>()> presentationAnchor,
    bool prefersEphemeralWebBrowserSession) {
    // Refuses a second start while the window is open, and any start once the session has ended.
    if (state_->window || state_->ended) {
        return false;
    }
    // A private session asked for is a promise to the user: without a private web view it does not start.
    const OAuth2WebViewController::WebViewFactory& factory =
        prefersEphemeralWebBrowserSession ? state_->makeEphemeralWebView : state_->makeWebView;
    if (!factory) {
        return false;
    }
    auto controller = OAuth2WebViewController::make(state_->actor, factory);
    controller->setInterceptURLString(state_->redirect);
    // Without parsed components there is nothing to compare navigations with, and the redirect
    // could not be caught.
    if (!controller->interceptComponents()) {
        return false;
    }
    // The state owns the controller, which owns these callbacks; a strong pointer in them would
    // keep all three alive.
    std::weak_ptr<State> weak = state_;
    controller->onIntercept = [weak](std::string url) { return interceptRedirect(weak, std::move(url)); };
    controller->onWillCancel = [weak] {
        if (auto state = weak.lock()) {
            // A cancel has no URL to hand back; the failure alone tells of it.
            state->end(std::nullopt, OAuth2SessionFailure{true, nullptr});
        }
    };
    // An anchor that is absent, null or not a GTK window gives no parent, and the window then
    // stands alone.
    std::shared_ptr<GtkOAuth2Window> parent =
        presentationAnchor ? std::dynamic_pointer_cast<GtkOAuth2Window>(presentationAnchor()) : nullptr;
    // Has to be set before the window is made, which reads it to leave room for the Cancel button.
    controller->willBecomeSheet = parent != nullptr;
    if (!controller->loadView()) {
        // No web view could be made (no display): the session does not start.
        return false;
    }
    auto window = GtkOAuth2Window::make(oauth2::OAuth2WindowSettings{}, controller);
    state_->controller = controller;
    state_->window = window;
    if (parent) {
        parent->makeKeyAndOrderFront();
        parent->beginSheet(window);
    } else {
        window->show();
    }
    // Last, so that an end brought on by this load finds the window stored and can close it.
    controller->loadURL(state_->url);
    return true;
}

std::shared_ptr<GtkOAuth2Window> GtkWebAuthenticationSession::window() const {
    return state_->window;
}

}  // namespace tavit::addin::oauth2gtk
