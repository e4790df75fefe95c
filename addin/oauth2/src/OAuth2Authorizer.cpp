/*
 * Shows the authorize page to the user and brings the answer back to the client. The page opens in
 * the external browser, in a system authentication session, in a sheet over a given window or in a
 * window of its own. The embedded ways run as coroutines on the actor and enter the main thread
 * just for window and session calls. A redirect comes back through interceptRedirect(), a cancel
 * or session error through failAuthorization(). The client's internalAfterAuthorizeOrFail hook
 * then takes the sheet or window away, if automatic dismissal is configured.
 */
#include "tavit/addin/oauth2/OAuth2Authorizer.h"

#include <atomic>

#include "tavit/addin/oauth2/OAuth2.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::addin::oauth2 {

namespace async = platform::async;

namespace {

// This system offers no such way of showing the page.
OAuth2Error unavailable() {
    return OAuth2Error::of(OAuth2Error::Case::unableToOpenAuthorizeURL);
}

// Hands an intercepted redirect to the client; false (after a warning) when the client refuses it or is
// gone.
async::Task<bool> interceptRedirect(std::weak_ptr<OAuth2> weakClient, std::string url) {
    // The strong pointer lives in the coroutine frame, so the client cannot disappear while it
    // handles the redirect.
    const std::shared_ptr<OAuth2> client = weakClient.lock();
    if (!client) {
        co_return false;
    }
    std::optional<OAuth2Result<void>> handled;
    // Only cancellation is turned into a failed result, and so into false with a warning; another
    // exception leaves the coroutine and reaches whoever awaits it.
    try {
        handled.emplace(co_await client->handleRedirectURL(std::move(url)));
    } catch (const async::TaskCancelled&) {
        // Stopped while the redirect was handled: it is not taken.
        handled.emplace(platform::fail(OAuth2Error::nsError(std::current_exception())));
    }
    if (*handled) {
        co_return true;
    }
    TAVIT_OAUTH2_WARN(client->log(), "Cannot intercept redirect URL: " + handled->error().description());
    co_return false;
}

// Ends the authorization with `error`, or as cancelled without one.
async::Task<void> failAuthorization(std::shared_ptr<OAuth2> client, std::optional<OAuth2Error> error) {
    // Callers start this from session and window callbacks, which may run on another thread, so it
    // moves to the actor before touching the client. The client is held by value to outlive that
    // hop.
    co_await async::switch_to(client->actor().executor());
    TAVIT_CHECK_ON(client->actor().executor());
    client->didFail(std::move(error));
}

}  // namespace

OAuth2Actor& OAuth2Authorizer::actor() const {
    return oauth2_.actor();
}

// Gives null when the context is gone or is not an OAuth2Window. The provider holds the authorizer
// strongly while the authorizer holds the provider, a cycle that lasts until one of the two resets
// its pointer.
std::shared_ptr<OAuth2Window> OAuth2WebAuthenticationPresentationContextProvider::presentationAnchor() const {
    return std::dynamic_pointer_cast<OAuth2Window>(authorizer->oauth2().authConfig.authorizeContext.lock());
}

// A missing workspace and one that refuses the URL give the same error. Success means just that
// the page was handed over, not that the user has authorized.
OAuth2Result<void> OAuth2Authorizer::openAuthorizeURLInBrowser(const platform::url::Url& url) {
    if (!workspace_ || !workspace_->open_url(url)) {
        return platform::fail(unavailable());
    }
    return {};
}

// Picks the session first if configured, then a sheet if the context is a live OAuth2Window, else
// a new window. Success means the page is showing; the outcome of the login arrives later. Config
// and URL are taken by value because the coroutine outlives the call that starts it.
async::Task<OAuth2Result<void>> OAuth2Authorizer::authorizeEmbedded(OAuth2AuthConfig config,
                                                                    platform::url::Url url) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    if (config.ui.useAuthenticationSession) {
        const std::optional<std::string> redirect = oauth2_.clientConfig.redirect;
        if (!redirect) {
            co_return platform::fail(OAuth2Error::of(OAuth2Error::Case::noRedirectURL));
        }
        const OAuth2Result<bool> started = co_await startAuthenticationSession(
            url.string(), *redirect, config.ui.prefersEphemeralWebBrowserSession);
        if (!started) {
            co_return platform::fail(started.error());
        }
        // A session that does not start would leave the authorization waiting for ever: it fails instead.
        if (!*started) {
            co_return platform::fail(unavailable());
        }
        co_return OAuth2Result<void>{};
    }
    // A context that has expired or has another type is not an error: the cast gives null and the
    // page gets its own window below.
    if (auto parent = std::dynamic_pointer_cast<OAuth2Window>(config.authorizeContext.lock())) {
        OAuth2Result<std::shared_ptr<OAuth2Window>> shown =
            co_await authorizeEmbeddedFrom(parent, url.string());
        if (!shown) {
            co_return platform::fail(std::move(shown).error());
        }
        if (config.authorizeEmbeddedAutoDismiss) {
            // The hook owns both windows, so they stay alive until it is replaced or cleared.
            // Ending the sheet is posted, which spares the actor from waiting for the main thread.
            oauth2_.internalAfterAuthorizeOrFail =
                [actor = &actor(), parent, sheet = *std::move(shown)](const OAuth2Result<OAuth2JSON>&) {
                    postOnMainThread(*actor, [parent, sheet] { parent->endSheet(sheet); });
                };
        }
        co_return OAuth2Result<void>{};
    }
    OAuth2Result<std::shared_ptr<OAuth2Window>> window = co_await authorizeInNewWindow(url.string());
    if (!window) {
        co_return platform::fail(std::move(window).error());
    }
    // Keeps the window reachable after this coroutine ends. Without automatic dismissal no hook is
    // set here and the window stays in this member.
    windowController = *std::move(window);
    if (config.authorizeEmbeddedAutoDismiss) {
        // The hook is stored in the client, so a strong pointer here would keep the authorizer
        // alive for as long as the hook remains set.
        oauth2_.internalAfterAuthorizeOrFail = [weak = weak_from_this()](const OAuth2Result<OAuth2JSON>&) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // The window is taken out of the member before the close is posted, so a second run of
            // the hook finds null and closes nothing.
            std::shared_ptr<OAuth2Window> window = std::move(self->windowController);
            self->windowController.reset();
            if (window) {
                postOnMainThread(self->actor(), [window] { window->close(); });
            }
        };
    }
    co_return OAuth2Result<void>{};
}

// Separates two kinds of failure: an unreadable redirect is an error, while false means that no
// session could be started. authorizeEmbedded() turns that false into an error as well.
async::Task<OAuth2Result<bool>> OAuth2Authorizer::startAuthenticationSession(
    std::string url, std::string redirect, bool prefersEphemeralWebBrowserSession) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    const std::optional<platform::url::UrlComponents> components =
        platform::url::UrlComponents::parse(redirect);
    if (!components) {
        co_return platform::fail(OAuth2Error::invalidRedirectURL(redirect));
    }
    if (!ui_.makeSession) {
        co_return false;
    }
    authenticationSession = ui_.makeSession(
        actor(), std::move(url), components->scheme, redirect,
        [weak = weak_from_this()](std::optional<std::string> callbackURL, OAuth2SessionFailure failure) {
            if (auto self = weak.lock()) {
                self->sessionEnded(std::move(callbackURL), failure);
            }
        });
    webAuthenticationPresentationContextProvider =
        std::make_shared<OAuth2WebAuthenticationPresentationContextProvider>(shared_from_this());
    std::shared_ptr<OAuth2WebAuthenticationSession> session = authenticationSession;
    // Stays false if the actor is already detached, since callOnMainThread() then drops the block;
    // the session counts as not started.
    bool started = false;
    // Capturing locals by reference works because callOnMainThread() returns only once the block
    // has run or been dropped. With postOnMainThread() the references could dangle.
    callOnMainThread(actor(), [&, provider = webAuthenticationPresentationContextProvider] {
        started = session->start([provider] { return provider->presentationAnchor(); },
                                 prefersEphemeralWebBrowserSession);
    });
    // A session that did not start may never report an end, so the cycle between authorizer and
    // provider is broken here instead of in sessionEnded().
    if (!started) {
        authenticationSession.reset();
        webAuthenticationPresentationContextProvider.reset();
    }
    co_return started;
}

// Sorts the end of a session into a redirect, a cancelled login, an error or nothing at all. It
// may be called off the actor, so it changes no member itself and hands the work to the actor. A
// cancelled login takes precedence over an error given with it.
void OAuth2Authorizer::sessionEnded(std::optional<std::string> callbackURL,
                                    const OAuth2SessionFailure& failure) {
    std::shared_ptr<OAuth2> client = oauth2_.shared_from_this();
    if (callbackURL) {
        actor().scope().spawn(actor().executor(),
                              handleSessionRedirect(shared_from_this(), std::move(*callbackURL)));
    } else {
        // Left empty when the session reports neither a cancel nor an error; failAuthorization()
        // then ends the authorization as cancelled.
        std::optional<OAuth2Error> error;
        if (failure.cancelledLogin) {
            error = OAuth2Error::of(OAuth2Error::Case::requestCancelled);
        } else if (failure.error) {
            error = asOAuth2Error(failure.error);
        }
        actor().scope().spawn(actor().executor(), failAuthorization(client, error));
    }
    // The session is over: the authorizer and its provider stop holding each other.
    actor().executor().post([self = shared_from_this()] {
        self->authenticationSession.reset();
        self->webAuthenticationPresentationContextProvider.reset();
    });
}

// Takes the authorizer as a parameter instead of using this, so the coroutine frame keeps it alive
// until the redirect has been handled.
async::Task<void> OAuth2Authorizer::handleSessionRedirect(std::shared_ptr<OAuth2Authorizer> self,
                                                          std::string url) {
    co_await async::switch_to(self->actor().executor());
    TAVIT_CHECK_ON(self->actor().executor());
    // The result can be dropped because a refusal has already been logged by interceptRedirect().
    static_cast<void>(co_await interceptRedirect(self->oauth2_.shared_from_this(), std::move(url)));
}

// Builds and wires the controller without loading or showing it; the two callers do that on the
// main thread. The redirect is checked first, since without one the view could not tell when the
// login has finished.
async::Task<OAuth2Result<std::shared_ptr<OAuth2WebViewController>>>
OAuth2Authorizer::presentableAuthorizeViewController(std::string url) {
    co_await async::switch_to(actor().executor());
    TAVIT_CHECK_ON(actor().executor());
    const std::optional<std::string> redirect = oauth2_.clientConfig.redirect;
    if (!redirect) {
        co_return platform::fail(OAuth2Error::of(OAuth2Error::Case::noRedirectURL));
    }
    // The window factory is not used here, but both callers dereference it afterwards without a
    // check of their own.
    if (!ui_.makeWebView || !ui_.windows) {
        co_return platform::fail(unavailable());
    }
    std::shared_ptr<OAuth2> client = oauth2_.shared_from_this();
    std::shared_ptr<OAuth2WebViewController> controller =
        OAuth2WebViewController::make(actor(), ui_.makeWebView);
    controller->oauth = client;
    controller->setStartURL(std::move(url));
    controller->setInterceptURLString(*redirect);
    // The window holds the controller and the client holds the window: the callbacks hold the client
    // weakly.
    std::weak_ptr<OAuth2> weakClient = client;
    // The awaited bool tells the controller whether the client accepted the redirect.
    controller->onIntercept = [weakClient](std::string intercepted) {
        return interceptRedirect(weakClient, std::move(intercepted));
    };
    // The user may press Cancel and close the window before the first cancel has taken the window away:
    // the authorization this view stands for ends once.
    controller->onWillCancel = [weakClient, cancelled = std::make_shared<std::atomic<bool>>(false)] {
        // The exchange returns the old value: the first cancel gets false and goes on, the next
        // gets true and stops. The flag sits behind a shared pointer so that copies of this
        // callback share it.
        const std::shared_ptr<OAuth2> owner = weakClient.lock();
        if (!owner || cancelled->exchange(true)) {
            return;
        }
        owner->actor().scope().spawn(owner->actor().executor(), failAuthorization(owner, std::nullopt));
    };
    co_return controller;
}

async::Task<OAuth2Result<std::shared_ptr<OAuth2Window>>> OAuth2Authorizer::authorizeEmbeddedFrom(
    std::shared_ptr<OAuth2Window> parent, std::string url) {
    OAuth2Result<std::shared_ptr<OAuth2WebViewController>> made =
        co_await presentableAuthorizeViewController(std::move(url));
    if (!made) {
        co_return platform::fail(std::move(made).error());
    }
    std::shared_ptr<OAuth2WebViewController> controller = *std::move(made);
    // Set before the main-thread block, so the controller already knows it when its view loads.
    controller->willBecomeSheet = true;
    const OAuth2WindowSettings settings{600, 500, oauth2_.authConfig.ui.title};
    // The title and user agent are copied on the actor, so the block below does not read the
    // client's configuration from the main thread.
    const std::optional<std::string> userAgent = oauth2_.clientConfig.customUserAgent;
    std::shared_ptr<OAuth2Window> sheet;
    OAuth2Result<void> loaded;
    // The view is loaded before the window exists, so a failed load leaves nothing on screen and
    // the parent untouched. The parent comes to the front before the sheet is attached to it, and
    // the controller hears of its appearance last.
    callOnMainThread(actor(), [&] {
        loaded = controller->loadView(userAgent);
        if (!loaded) {
            return;
        }
        sheet = ui_.windows->makeWindow(settings, controller);
        parent->makeKeyAndOrderFront();
        parent->beginSheet(sheet);
        controller->viewWillAppear();
    });
    if (!loaded) {
        co_return platform::fail(std::move(loaded).error());
    }
    co_return sheet;
}

// Follows the same path as authorizeEmbeddedFrom() but needs no parent. The caller receives the
// window and must keep it; authorizeEmbedded() stores it in windowController.
async::Task<OAuth2Result<std::shared_ptr<OAuth2Window>>> OAuth2Authorizer::authorizeInNewWindow(
    std::string url) {
    OAuth2Result<std::shared_ptr<OAuth2WebViewController>> made =
        co_await presentableAuthorizeViewController(std::move(url));
    if (!made) {
        co_return platform::fail(std::move(made).error());
    }
    std::shared_ptr<OAuth2WebViewController> controller = *std::move(made);
    const OAuth2WindowSettings settings{600, 500, oauth2_.authConfig.ui.title};
    const std::optional<std::string> userAgent = oauth2_.clientConfig.customUserAgent;
    std::shared_ptr<OAuth2Window> window;
    OAuth2Result<void> loaded;
    // The block fills both locals before the coroutine goes on. If loading fails it returns early,
    // no window is made, and the error is passed on below.
    callOnMainThread(actor(), [&] {
        loaded = controller->loadView(userAgent);
        if (!loaded) {
            return;
        }
        window = ui_.windows->makeWindow(settings, controller);
        window->center();
        window->show();
        controller->viewWillAppear();
    });
    if (!loaded) {
        co_return platform::fail(std::move(loaded).error());
    }
    co_return window;
}

}  // namespace tavit::addin::oauth2
