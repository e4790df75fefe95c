// The authorize page inside the application: loads the authorize URL in a web view, watches every
// navigation for the client's redirect and hands a matching one to its owner instead of loading it, shows
// a spinner until the first page has loaded and an error page when a load fails, offers a Cancel button
// when shown as a sheet, and reports the user's cancel. The authorizer creates and wires it.
//
// The fields are wired on the OAuth2 actor before the view is built and only read on the main thread
// afterwards; the view tree and the web view live on the main thread. Navigation decisions and finished
// pages are worked out and answered on the main thread too (onIntercept is awaited there); only without a
// main executor do they run on the actor's strand.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/addin/oauth2/OAuth2ViewController.h"
#include "tavit/async/Task.h"
#include "tavit/url/UrlComponents.h"
#include "tavit/view/Controls.h"
#include "tavit/view/View.h"
#include "tavit/webview/WebView.h"

namespace tavit::addin::oauth2 {

class OAuth2;

inline constexpr std::string_view kWebViewClass = "WKWebView";
inline constexpr std::string_view kProgressIndicatorClass = "NSProgressIndicator";

// A spinner: it turns while animating and is hidden when stopped.
class OAuth2ProgressIndicator final : public platform::view::View {
  public:
    OAuth2ProgressIndicator() : View(std::string(kProgressIndicatorClass), {"NSView"}) {}
    bool animating = false;
};

class OAuth2WebViewController final : public OAuth2UIObject,
                                      public platform::webview::NavigationDelegate,
                                      public std::enable_shared_from_this<OAuth2WebViewController> {
  public:
    // Makes the engine's view for a controller whose client runs on the actor it is given; none when no
    // view can be made (no display).
    using WebViewFactory = std::function<std::shared_ptr<platform::webview::WebView>(OAuth2Actor&)>;
    using InterceptHandler = std::function<platform::async::Task<bool>(std::string url)>;

    static constexpr double kWidth = 600;
    static constexpr double kHeight = 500;
    // Room under the web view for the sheet's Cancel button.
    static constexpr double kSheetButtonArea = 40;

    // `makeWebView` makes the engine's view when the controller's view is built (main thread); `actor` is
    // the client's.
    static std::shared_ptr<OAuth2WebViewController> make(OAuth2Actor& actor, WebViewFactory makeWebView);

    // The client's actor.
    OAuth2Actor& actor() const { return actor_; }

    // --- fields (OAuth2 actor) ---
    // The client, for its logger. Held weakly: the client keeps its authorize window (and so this
    // controller) while it authorizes, and a strong reference back would keep both for ever.
    std::weak_ptr<OAuth2> oauth;
    // Set before the view is built.
    bool willBecomeSheet = false;
    const std::optional<std::string>& startURL() const { return startURL_; }
    // From none to a URL while the view is loaded: the URL loads.
    void setStartURL(std::optional<std::string> url);
    const std::optional<std::string>& interceptURLString() const { return interceptURLString_; }
    // Text that is no URL is discarded with a warning, keeping the previous components.
    void setInterceptURLString(std::optional<std::string> text);
    const std::optional<platform::url::UrlComponents>& interceptComponents() const {
        return interceptComponents_;
    }
    // Called with a matching navigation; true: handled, the navigation is cancelled.
    InterceptHandler onIntercept;
    // Called when the user cancels (the Cancel button, the window's close button).
    std::function<void()> onWillCancel;

    // --- the view (main thread) ---
    std::shared_ptr<platform::webview::WebView> webView;
    std::shared_ptr<OAuth2ProgressIndicator> progressIndicator;
    // The root of the tree. A window that draws it observes it (View::set_change_observer): the root
    // reports a change when the spinner starts or stops and when the web view shows.
    const std::shared_ptr<platform::view::View>& view() const { return root_; }
    bool isViewLoaded() const { return root_ != nullptr; }
    // The view in the tree that stands for the web view; hidden (alpha 0) until a page or an error shows.
    const std::shared_ptr<platform::view::View>& webViewHost() const { return webViewHost_; }
    bool webViewShown() const { return webViewShown_; }
    const std::shared_ptr<platform::view::ButtonView>& cancelButton() const { return cancelButton_; }

    // Builds the tree and the web view; the user agent is the client's, read on the actor by the caller.
    // unableToOpenAuthorizeURL, and nothing built, when no web view can be made.
    OAuth2Result<void> loadView(std::optional<std::string> customUserAgent = std::nullopt);
    // Loads the start URL (or a note that there is none) when nothing was navigated yet.
    void viewWillAppear();
    // A new view each time, holding a new spinner that becomes `progressIndicator`.
    std::shared_ptr<platform::view::View> loadingView();
    void showLoadingIndicator();
    void hideLoadingIndicator();
    // The message is shown in red, centred, HTML-escaped: it may quote what a server sent.
    void showErrorMessage(const std::string& message);
    void loadURL(const std::string& url);
    void cancel();
    // Whether the window may close: not when onWillCancel is set (its owner closes the window).
    bool windowShouldClose();

    // The interception rule: scheme and host equal (both absent counts as equal), paths equal or making
    // "/" together; port, user, query and fragment are not compared.
    static bool matchesRedirect(const std::optional<platform::url::UrlComponents>& intercept,
                                const std::string& url);

    // NavigationDelegate
    void did_start_provisional_navigation() override {}
    void did_finish_navigation() override;
    void did_fail_navigation(const platform::webview::NavigationError& error) override;
    void did_fail_provisional_navigation(const platform::webview::NavigationError&) override {}
    void decide_policy(const platform::webview::NavigationAction& action,
                       std::function<void(platform::webview::NavigationActionPolicy)> decision) override;
    void navigation_did_become_download(platform::webview::Download&) override {}

  private:
    OAuth2WebViewController(OAuth2Actor& actor, WebViewFactory makeWebView)
        : actor_(actor), makeWebView_(std::move(makeWebView)) {}

    // Where the web view's callbacks (navigation decisions, finished loads) run: the main thread, which
    // owns the web view, its window and the controller's state; the actor's strand only without a main
    // executor.
    platform::async::Executor& callbackExecutor() const;

    static platform::async::Task<void> decide(
        std::shared_ptr<OAuth2WebViewController> self, std::string url,
        std::function<void(platform::webview::NavigationActionPolicy)> decision);
    static platform::async::Task<void> finished(std::shared_ptr<OAuth2WebViewController> self);
    void warn(const std::string& message) const;
    void debug(const std::string& message) const;

    OAuth2Actor& actor_;
    WebViewFactory makeWebView_;
    std::optional<std::string> startURL_;
    std::optional<std::string> interceptURLString_;
    std::optional<platform::url::UrlComponents> interceptComponents_;
    std::shared_ptr<platform::view::View> root_;
    std::shared_ptr<platform::view::View> webViewHost_;
    std::shared_ptr<platform::view::ButtonView> cancelButton_;
    std::shared_ptr<platform::view::View> shownLoadingView_;
    bool webViewShown_ = false;
};

}  // namespace tavit::addin::oauth2
