/*
 * Shows the authorization page in a web view and catches the redirect that ends the login.
 * loadView builds the view tree with a loading view on top, and setStartURL or viewWillAppear
 * starts the page. Each navigation with a URL goes through decide, which offers a matching
 * redirect to onIntercept and cancels the navigation if the handler takes it. When a page is done,
 * finished either builds a redirect from the document's title (out-of-band logins) or uncovers the
 * page. The view tree is changed on the main thread when there is a main executor, and running
 * tasks keep the controller alive.
 */
#include "tavit/addin/oauth2/OAuth2WebViewController.h"

#include <chrono>

#include "tavit/addin/oauth2/OAuth2.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/text/HtmlEscape.h"

namespace tavit::addin::oauth2 {

namespace async = platform::async;
namespace view = platform::view;
namespace wv = platform::webview;
using platform::url::UrlComponents;
using Attribute = view::LayoutConstraint::Attribute;

namespace {

constexpr std::chrono::seconds kLoadTimeout{60};
// Compared as a prefix of the path after "urn:", so "urn:ietf:wg:oauth:2.0:oob:auto" matches too.
constexpr std::string_view kOutOfBandPath = "ietf:wg:oauth:2.0:oob";
constexpr std::string_view kTitlePrefix = "Success ";

// Ties the same attribute of both views with an offset. The constraint keeps plain pointers, so it
// does not keep either view alive.
view::LayoutConstraint pin(const view::View& item, Attribute attribute, const view::View& to,
                           double constant = 0) {
    return view::LayoutConstraint{&item, attribute, view::LayoutConstraint::Relation::equal,
                                  &to,   attribute, constant};
}

// `bottom` is an offset from the root's bottom edge: a negative one ends the item above it and
// leaves a strip free.
void pinEdges(view::View& root, const view::View& item, double bottom = 0) {
    root.add_constraint(pin(item, Attribute::top, root));
    root.add_constraint(pin(item, Attribute::bottom, root, bottom));
    root.add_constraint(pin(item, Attribute::leading, root));
    root.add_constraint(pin(item, Attribute::trailing, root));
}

}  // namespace

// The controller has to be owned by a shared_ptr from the start, since its tasks, its delegate and
// its button all rely on shared_from_this or weak_from_this.
std::shared_ptr<OAuth2WebViewController> OAuth2WebViewController::make(OAuth2Actor& actor,
                                                                       WebViewFactory makeWebView) {
    return std::shared_ptr<OAuth2WebViewController>(
        new OAuth2WebViewController(actor, std::move(makeWebView)));
}

async::Executor& OAuth2WebViewController::callbackExecutor() const {
    if (async::Executor* main = actor_.mainExecutor()) {
        return *main;
    }
    return actor_.executor();
}

// The client is held weakly; once it is gone there is no log to write to and the message is
// dropped.
void OAuth2WebViewController::warn(const std::string& message) const {
    if (const auto client = oauth.lock()) {
        TAVIT_OAUTH2_WARN(client->log(), message);
    }
}

void OAuth2WebViewController::debug(const std::string& message) const {
    if (const auto client = oauth.lock()) {
        TAVIT_OAUTH2_DEBUG(client->log(), message);
    }
}

void OAuth2WebViewController::setStartURL(std::optional<std::string> url) {
    const bool wasNone = !startURL_;
    startURL_ = std::move(url);
    // Only the step from no URL to a URL starts a load; replacing one URL by another just stores
    // it.
    if (wasNone && startURL_) {
        // The task carries its own copy, so it loads the URL given in this call even if startURL_
        // changes before it runs.
        std::string load = *startURL_;
        auto self = shared_from_this();
        postOnMainThread(actor_, [self, load] {
            // Asked on the main thread, when the task runs. With no view yet nothing is lost:
            // viewWillAppear loads startURL_ once the view is there.
            if (self->isViewLoaded()) {
                self->loadURL(load);
            }
        });
    }
}

void OAuth2WebViewController::setInterceptURLString(std::optional<std::string> text) {
    if (!text) {
        interceptURLString_.reset();
        interceptComponents_.reset();
        return;
    }
    // Parsed once here, so that each navigation is compared with ready components.
    if (auto components = UrlComponents::parse(*text)) {
        interceptURLString_ = std::move(text);
        interceptComponents_ = std::move(components);
        return;
    }
    warn("Failed to parse URL " + *text + ", discarding");
    interceptURLString_.reset();
}

OAuth2Result<void> OAuth2WebViewController::loadView(std::optional<std::string> customUserAgent) {
    // Made before anything else, so a failure returns with no member of the controller changed.
    std::shared_ptr<platform::webview::WebView> made = makeWebView_(actor_);
    if (!made) {
        return platform::fail(OAuth2Error::of(OAuth2Error::Case::unableToOpenAuthorizeURL));
    }
    root_ = view::make_view(std::string(view::kViewClass));
    root_->set_frame({0, 0, kWidth, kHeight});
    root_->set_translates_autoresizing_mask(false);

    webView = std::move(made);
    if (customUserAgent) {
        // Set before the first request, so that the start page is already asked for with this user
        // agent.
        webView->set_custom_user_agent(*customUserAgent);
    }
    // Weak, because the controller owns the web view; a strong reference back would keep both
    // alive for good.
    webView->set_navigation_delegate(weak_from_this());
    // The tree holds this host view in place of the web view, which is never added as a subview
    // itself.
    webViewHost_ = view::make_view(std::string(kWebViewClass), {}, {std::string(view::kViewClass)});
    webViewHost_->set_frame(root_->frame());
    webViewHost_->set_translates_autoresizing_mask(false);
    root_->add_subview(webViewHost_);
    // A sheet keeps kSheetButtonArea free below the page for the Cancel button.
    pinEdges(*root_, *webViewHost_, willBecomeSheet ? -kSheetButtonArea : 0);

    if (willBecomeSheet) {
        cancelButton_ = std::make_shared<view::ButtonView>("Cancel", view::Font{"System", 13});
        cancelButton_->set_frame({0, 0, 120, 20});
        cancelButton_->set_translates_autoresizing_mask(false);
        // The controller owns the button and the button its handler, so a strong capture would be
        // a cycle.
        cancelButton_->set_tap_handler([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->cancel();
            }
        });
        root_->add_subview(cancelButton_);
        // Offsets of -10 put the button 10 inside the right end and the bottom of the root, in the
        // strip left free above.
        root_->add_constraint(pin(*cancelButton_, Attribute::trailing, *root_, -10));
        root_->add_constraint(pin(*cancelButton_, Attribute::bottom, *root_, -10));
    }
    // Comes last, so that the loading view is added over the web view's host.
    showLoadingIndicator();
    return {};
}

void OAuth2WebViewController::viewWillAppear() {
    // A view that cannot be built shows nothing.
    if (!isViewLoaded() && !loadView()) {
        return;
    }
    // Nothing navigated yet.
    if (!webView->url()) {
        // A web view that has a URL already keeps its page when the view appears again. Without a
        // start URL the user sees a message and not a blank page.
        if (startURL_) {
            loadURL(*startURL_);
        } else {
            webView->load_html_string("There is no `startURL`", std::nullopt);
        }
    }
}

std::shared_ptr<view::View> OAuth2WebViewController::loadingView() {
    auto loading = view::make_view(std::string(view::kViewClass));
    // Takes the root's size when there is one, and otherwise the default size that loadView gives
    // the root.
    loading->set_frame(
        {0, 0, root_ ? root_->frame().width : kWidth, root_ ? root_->frame().height : kHeight});
    loading->set_translates_autoresizing_mask(false);
    progressIndicator = std::make_shared<OAuth2ProgressIndicator>();
    progressIndicator->set_translates_autoresizing_mask(false);
    loading->add_subview(progressIndicator);
    loading->add_constraint(view::LayoutConstraint{progressIndicator.get(), Attribute::leading,
                                                   view::LayoutConstraint::Relation::equal, loading.get(),
                                                   Attribute::leading, 0});
    return loading;
}

void OAuth2WebViewController::showLoadingIndicator() {
    // loadingView also creates progressIndicator, so it must run before the indicator is set to
    // animate.
    shownLoadingView_ = loadingView();
    root_->add_subview(shownLoadingView_);
    pinEdges(*root_, *shownLoadingView_);
    progressIndicator->animating = true;
    root_->notify_changed();
}

// Can be called more than once: after the first call there is no loading view left to remove, and
// the root is only told of a change again.
void OAuth2WebViewController::hideLoadingIndicator() {
    webViewShown_ = true;
    if (progressIndicator) {
        progressIndicator->animating = false;
    }
    if (shownLoadingView_) {
        shownLoadingView_->remove_from_superview();
        shownLoadingView_.reset();
    }
    // The window that draws the tree shows the web view and stops its spinner.
    if (root_) {
        root_->notify_changed();
    }
}

void OAuth2WebViewController::showErrorMessage(const std::string& message) {
    // A failed load does not get uncovered by finished, so the loading view has to go here or it
    // would hide the message.
    hideLoadingIndicator();
    webView->load_html_string("<p style=\"text-align:center;font:'helvetica neue', sans-serif;color:red\">" +
                                  platform::text::escape_html(message) + "</p>",
                              std::nullopt);
}

void OAuth2WebViewController::loadURL(const std::string& url) {
    // Needs a web view, so callers check isViewLoaded or have come through loadView first.
    webView->load_request(url, kLoadTimeout);
}

void OAuth2WebViewController::cancel() {
    // There is no web view before loadView has succeeded. Loading stops before the handler runs,
    // so the page does not go on loading during the cancellation.
    if (webView) {
        webView->stop_loading();
    }
    if (onWillCancel) {
        onWillCancel();
    }
}

// With a cancel handler the window does not close by itself: the request becomes a cancellation,
// and the closing is left to the handler. Without one it simply closes.
bool OAuth2WebViewController::windowShouldClose() {
    if (!onWillCancel) {
        return true;
    }
    onWillCancel();
    return false;
}

// Compares scheme, host and path. The query is left out because it carries the response and
// differs from login to login.
bool OAuth2WebViewController::matchesRedirect(const std::optional<UrlComponents>& intercept,
                                              const std::string& url) {
    const std::optional<UrlComponents> components = UrlComponents::parse(url);
    if (!components || !intercept) {
        return false;
    }
    if (components->scheme != intercept->scheme || components->host != intercept->host) {
        return false;
    }
    const std::string& path = components->path;
    const std::string& expected = intercept->path;
    return path == expected || path + expected == "/";
}

void OAuth2WebViewController::decide_policy(const wv::NavigationAction& action,
                                            std::function<void(wv::NavigationActionPolicy)> decision) {
    if (!action.url) {
        decision(wv::NavigationActionPolicy::allow);
        return;
    }
    // The answer comes later, from the task. It gets its own copy of the URL, since `action` is
    // only a reference and need not last that long.
    actor_.scope().spawn(callbackExecutor(), decide(shared_from_this(), *action.url, std::move(decision)));
}

// Takes `self` by value, so the coroutine's frame keeps the controller alive across each
// suspension.
async::Task<void> OAuth2WebViewController::decide(std::shared_ptr<OAuth2WebViewController> self,
                                                  std::string url,
                                                  std::function<void(wv::NavigationActionPolicy)> decision) {
    wv::NavigationActionPolicy policy = wv::NavigationActionPolicy::allow;
    if (self->onIntercept && matchesRedirect(self->interceptComponents_, url)) {
        // A copy, so that replacing onIntercept during the wait does not destroy the handler that
        // is running.
        const InterceptHandler intercept = self->onIntercept;
        // True means the handler has taken the redirect, so the web view must not go there as
        // well; false lets the navigation continue.
        if (co_await intercept(url)) {
            policy = wv::NavigationActionPolicy::cancel;
        }
    }
    // On the main thread; without a main executor, where it is. The hop is the caller's own: a task that
    // hopped would hand its caller back to the caller's executor.
    if (async::Executor* main = self->actor_.mainExecutor()) {
        co_await async::switch_to(*main);
        TAVIT_CHECK_ON(*main);
    }
    // Reached with or without a match, so the web view gets its answer in both cases.
    decision(policy);
}

void OAuth2WebViewController::did_finish_navigation() {
    actor_.scope().spawn(callbackExecutor(), finished(shared_from_this()));
}

async::Task<void> OAuth2WebViewController::finished(std::shared_ptr<OAuth2WebViewController> self) {
    const std::optional<UrlComponents> redirectComponents = self->interceptComponents_;
    // Out-of-band logins have no address to be sent to: the server puts the response in the page's
    // title, and it is read from there once the page has finished.
    if (redirectComponents && redirectComponents->scheme == "urn" &&
        redirectComponents->path.starts_with(kOutOfBandPath)) {
        const std::optional<std::string> title = self->webView ? self->webView->title() : std::nullopt;
        if (title && title->starts_with(kTitlePrefix)) {
            self->debug("Creating redirect URL from document.title");
            std::string parts = *title;
            // "Success code=abc&state=x" becomes "code=abc&state=x". The search starts again from
            // the front after each removal and ends because the text gets shorter each time.
            for (auto at = parts.find(kTitlePrefix); at != std::string::npos; at = parts.find(kTitlePrefix)) {
                parts.erase(at, kTitlePrefix.size());
            }
            // The host only serves to carry the query, so the handler gets a URL of the same form
            // as from an ordinary redirect.
            const std::string redirect = "http://localhost/?" + parts;
            if (UrlComponents::parse(redirect)) {
                if (const InterceptHandler intercept = self->onIntercept) {
                    // The page has finished already, so there is no navigation to cancel and the
                    // answer is not needed.
                    static_cast<void>(co_await intercept(redirect));
                }
                // Leaves before hideLoadingIndicator, so the page with the code in its title stays
                // covered.
                co_return;
            }
            self->warn("Failed to create a URL with query parts \"" + parts + "\"");
        }
    }
    // On the main thread; without a main executor, where it is. The hop is the caller's own: a task that
    // hopped would hand its caller back to the caller's executor.
    if (async::Executor* main = self->actor_.mainExecutor()) {
        co_await async::switch_to(*main);
        TAVIT_CHECK_ON(*main);
    }
    // Also reached when the title gives no usable redirect, so that the user can see the page.
    self->hideLoadingIndicator();
}

void OAuth2WebViewController::did_fail_navigation(const wv::NavigationError& error) {
    // A load that was stopped on purpose, as by cancel(), is not an error to show.
    if (error.kind == wv::NavigationErrorKind::cancelled) {
        return;
    }
    showErrorMessage(error.description);
}

}  // namespace tavit::addin::oauth2
