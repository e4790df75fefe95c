/*
 * Runs one web view for its whole life: it sets the view up, loads addresses, times the loads,
 * shows error pages, handles downloads and file panels, and posts messages to the page. make()
 * must be used to create it, and dispose() to end it, because the host API's didLoad callback
 * keeps the coordinator alive in between. A load is reported to the delegate once both the frame
 * and the page's own markLoaded call have been timed. Authorization notifications are moved to the
 * main loop and then posted like other messages.
 */
#include "tavit/addin/webview/WebViewCoordinator.h"

#include <utility>

#include "tavit/async/OneShot.h"
#include "tavit/async/Task.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/text/Quote.h"
#include "tavit/url/Url.h"

namespace tavit::addin::webview {

namespace async = platform::async;
namespace pw = platform::webview;
using common::logmeta::LoggerMetadataKey;

namespace {

constexpr std::chrono::seconds kLoadTimeout{60};

// One posting: the task keeps the coordinator, the script and the message type until the page ran it.
async::Task<void> evaluatePosting(std::shared_ptr<WebViewCoordinator> coordinator, std::string script,
                                  std::string type, std::function<void(std::string, std::string)> onFailure) {
    // The callback holds a copy of the one-shot, and resuming that copy wakes the await below, so
    // copies share one result. An empty result means that the script ran without error.
    async::OneShot<std::optional<std::string>> evaluated;
    coordinator->webView()->evaluate_javascript(
        script,
        [evaluated](std::optional<std::string> error) mutable { evaluated.resume(std::move(error)); });
    const std::optional<std::string> error = co_await evaluated;
    if (error) {
        onFailure(std::move(type), *error);
    }
}

// Hands an authorization notification to the main loop; the coordinator may be gone by then.
async::Task<void> deliverAuthorization(std::weak_ptr<WebViewCoordinator> weak, std::string name,
                                       std::optional<std::string> error) {
    // Locked only when the task runs on the main loop, not when the notification arrives; in
    // between nothing here keeps the coordinator alive.
    const std::shared_ptr<WebViewCoordinator> coordinator = weak.lock();
    if (!coordinator) {
        co_return;
    }
    // The last branch takes any other name as success. That holds for the three names observed
    // below, but a fourth one would need its own branch.
    if (name == "authorizationDeleted") {
        coordinator->postMessage(AuthorizationDeletedMessage{});
    } else if (name == "authorizationFailed") {
        coordinator->postMessage(
            AuthorizationFailedMessage{std::nullopt, error.value_or("Authorization failed")});
    } else {
        coordinator->postMessage(AuthorizationSucceededMessage{});
    }
}

}  // namespace

std::shared_ptr<WebViewCoordinator> WebViewCoordinator::make(std::shared_ptr<pw::WebView> webView,
                                                             std::shared_ptr<HostApi> hostApi,
                                                             WebViewCoordinatorEnvironment environment) {
    std::shared_ptr<WebViewCoordinator> coordinator(
        new WebViewCoordinator(std::move(webView), std::move(hostApi), std::move(environment)));
    // Separate from the constructor because configure() uses shared_from_this() and
    // weak_from_this(), which work only once a shared_ptr owns the object.
    coordinator->configure();
    return coordinator;
}

WebViewCoordinator::WebViewCoordinator(std::shared_ptr<pw::WebView> webView, std::shared_ptr<HostApi> hostApi,
                                       WebViewCoordinatorEnvironment environment)
    : log("WebViewCoordinator"),
      environment_(std::move(environment)),
      hostApi_(std::move(hostApi)),
      webView_(std::move(webView)) {}

void WebViewCoordinator::configure() {
    webView_->set_developer_extras_enabled(true);
    // The view gets weak references: the coordinator owns the view, so strong ones would form a
    // cycle.
    webView_->set_navigation_delegate(weak_from_this());
    webView_->set_ui_delegate(weak_from_this());
    webView_->set_custom_user_agent(userAgent(environment_.systemMajorVersion, environment_.buildInfo));
    // Held strongly until dispose(): the page may report "markLoaded" while nothing else keeps us.
    hostApi_->didLoad = [self = shared_from_this()] { self->didApiLoad(); };
    jsonEncoder.prettyPrinted = true;
    observeAuthorizationNotifications();
}

// With a major version of 14 the text starts "Mozilla/5.0 (Macintosh; macOS 14)
// AppleWebKit/605.1.15", and the add-in's own part from the build info comes last.
std::string WebViewCoordinator::userAgent(std::int64_t systemMajorVersion,
                                          const common::environment::AddinBuildInfo& buildInfo) {
    std::string agent = "Mozilla/5.0 (Macintosh; macOS ";
    agent += std::to_string(systemMajorVersion);
    agent += ") AppleWebKit/605.1.15 (KHTML, like Gecko) ";
    agent += buildInfo.userAgent();
    return agent;
}

void WebViewCoordinator::loadUrl(const std::string& url) {
    log.info("Loading address " + platform::text::quote(url));
    // The page shown now goes: its calls still running or waiting stop here.
    hostApi_->end();
    // Kept for the error page, which shows this address and also uses it as its base. It is the
    // last address asked for through loadUrl, not the one of a link followed later.
    loadingUrl_ = url;
    webView_->load_request(url, kLoadTimeout);
}

// Seconds on the steady clock, so changes to the system time do not distort a measurement. Only
// differences between two readings mean anything.
double WebViewCoordinator::now() const {
    return std::chrono::duration<double>(environment_.clocks.steady_now().time_since_epoch()).count();
}

void WebViewCoordinator::reportLoadIfComplete() {
    // Frame and page may finish in either order, and on a first load the later one reports. If
    // navigation starts at 10.0, the frame finishes at 12.5 and markLoaded arrives at 13.0, the
    // first call returns here and the second reports 2.5 and 3.0.
    if (!frameLoadingTime_ || !apiLoadingTime_) {
        return;
    }
    if (const auto delegate = delegate_.lock()) {
        delegate->didLoad(*frameLoadingTime_, *apiLoadingTime_);
    }
}

void WebViewCoordinator::did_start_provisional_navigation() {
    log.trace("****** Navigation started");
    // The page is being replaced (reloaded, or left for another): its calls stop before any more work.
    hostApi_->end();
    // Both load times are measured from this point, so neither can be taken before a navigation
    // has started.
    navigationStarted_ = now();
}

void WebViewCoordinator::did_finish_navigation() {
    if (!navigationStarted_) {
        log.error("Unable to measure the navigation time: the `navigationStarted` property is not set");
        return;
    }
    frameLoadingTime_ = now() - *navigationStarted_;
    reportLoadIfComplete();
}

void WebViewCoordinator::didApiLoad() {
    if (!navigationStarted_) {
        log.error("Unable to measure the api loading time: the `navigationStarted` property is not set");
        return;
    }
    apiLoadingTime_ = now() - *navigationStarted_;
    reportLoadIfComplete();
}

void WebViewCoordinator::showErrorPage(const std::string& title, const pw::NavigationError& error) {
    // A load that was stopped, or that became a download, leaves the page as it was: replacing it would
    // throw away a working page (and every download would end on the error page).
    if (error.kind != pw::NavigationErrorKind::failed) {
        return;
    }
    const std::string html = environment_.errorPage(title, error.description, loadingUrl_);
    webView_->load_html_string(html, loadingUrl_);
}

void WebViewCoordinator::did_fail_navigation(const pw::NavigationError& error) {
    showErrorPage("Navigation Error", error);
}

void WebViewCoordinator::did_fail_provisional_navigation(const pw::NavigationError& error) {
    showErrorPage("Loading Error", error);
}

void WebViewCoordinator::decide_policy(const pw::NavigationAction& action,
                                       std::function<void(pw::NavigationActionPolicy)> decision) {
    // The decision is given at once, within this call: a download when the action asks for one,
    // otherwise a normal navigation.
    decision(action.should_perform_download ? pw::NavigationActionPolicy::download
                                            : pw::NavigationActionPolicy::allow);
}

void WebViewCoordinator::navigation_did_become_download(pw::Download& download) {
    // From here on decide_destination and did_fail answer for the download.
    download.set_delegate(weak_from_this());
}

// Never makes a second web view: a request for a new window is handed to the system browser or
// dropped.
void WebViewCoordinator::create_web_view(const pw::NavigationAction& action) {
    // An action that has a target frame is left to the web view, and one without an address has
    // nothing to open.
    if (action.has_target_frame || !action.url) {
        return;
    }
    const std::optional<platform::url::Url> url = platform::url::Url::parse(*action.url);
    const std::optional<std::string> scheme = url ? url->scheme() : std::nullopt;
    // Only web addresses leave the add-in. A "mailto" address is logged with its scheme and an
    // address that cannot be parsed is logged as "(nil)"; neither is opened.
    if (url && (scheme == "http" || scheme == "https")) {
        environment_.workspace.open_url(*url);
        log.debug("URL \"" + platform::text::quote(*action.url) + "\" was opened in the system browser.");
        return;
    }
    log.warning(
        "Unable to open requested address. The URL has invalid scheme. Expected http or https, but was " +
        scheme.value_or("(nil)") + ".");
}

void WebViewCoordinator::run_open_panel(
    const pw::OpenPanelParameters& parameters,
    std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion) {
    pw::OpenPanelRequest request;
    request.allows_multiple_selection = parameters.allows_multiple_selection;
    request.can_choose_directories = parameters.allows_directories;
    // Fixed here whatever the page asks for; only multiple selection and directories follow the
    // page's parameters.
    request.images_only = true;
    request.as_sheet_when_possible = true;
    request.requester = webView_.get();
    environment_.openPanel.run(request, std::move(completion));
}

void WebViewCoordinator::decide_destination(
    pw::Download&, std::optional<std::string> mimeType, std::string suggestedFilename,
    std::function<void(std::optional<std::filesystem::path>)> completion) {
    pw::SavePanelRequest request;
    request.suggested_filename = std::move(suggestedFilename);
    request.can_create_directories = true;
    request.allowed_mime_type = std::move(mimeType);
    request.requester = webView_.get();
    // The panel's answer goes straight to the download, so no destination is chosen here on the
    // user's behalf.
    environment_.savePanel.run(request, std::move(completion));
}

void WebViewCoordinator::did_fail(pw::Download&, const pw::NavigationError& error) {
    const std::string description = platform::text::quote(error.description);
    log.error("Unable to download file. ERROR=" + description,
              common::logmeta::metadata({{LoggerMetadataKey::error, description}}));
}

void WebViewCoordinator::observeAuthorizationNotifications() {
    auto& center = environment_.notificationCenter;
    const std::weak_ptr<WebViewCoordinator> weak = weak_from_this();
    // The observer blocks keep raw pointers to the executor and the scope, so both must outlive
    // the observers. The coordinator itself is captured weakly and does not stay alive for the
    // sake of a notification.
    platform::async::Executor* main = &environment_.main;
    platform::async::AsyncScope* scope = &environment_.scope;
    // Notifications may come from any thread: the block only hands over to the main loop.
    auto observe = [&](const std::string& name) {
        notificationObservers.push_back(center.add_observer(
            name, nullptr,
            [weak, main, scope, name](const platform::notifications::Notification& notification) {
                // The text is copied out of the notification because the delivery runs later, when
                // the notification may be gone.
                std::optional<std::string> error;
                if (const std::string* text = notification.info<std::string>("error")) {
                    error = *text;
                }
                scope->spawn(*main, deliverAuthorization(weak, name, std::move(error)));
            }));
    };
    observe("authorizationDeleted");
    observe("authorizationFailed");
    observe("authorizationSucceeded");
}

// The caller must hold its own reference during this call: clearing didLoad releases the one taken
// in configure(), and the steps after it still use the members.
void WebViewCoordinator::dispose() {
    log.debug("Disposing WebViewCoordinator.");
    hostApi_->didLoad = nullptr;
    // Calls still running (a deck update carried out over several turns) stop before their next step, and
    // those waiting for the deck without taking it.
    hostApi_->end();
    for (auto& token : notificationObservers) {
        token.reset();
    }
    notificationObservers.clear();
    webView_->stop_loading();
    webView_->set_navigation_delegate({});
    webView_->set_ui_delegate({});
    // Removes every script message handler of the view's content controller, not just those of
    // this host API.
    webView_->user_content_controller().remove_all_script_message_handlers();
    webView_->remove_from_superview();
}

std::optional<TraceContext> WebViewCoordinator::activeTraceContext() const {
    // Absent in two cases: tracing is not configured, or the active span has an empty trace id,
    // which is taken to mean that no span is running.
    const std::optional<HostApiTracing>& tracing = hostApi_->environment().tracing;
    if (!tracing) {
        return std::nullopt;
    }
    const platform::crash::Span span = tracing->crashReporter.active_span();
    if (span.trace_id().empty()) {
        return std::nullopt;
    }
    return TraceContext{span.trace_id(), span.span_id()};
}

void WebViewCoordinator::logPostFailure(std::string_view type, const std::string& description) const {
    std::string text = "Unable to post '";
    text += type;
    text += "' message to WebView. ERROR=";
    // The same quoted text goes into the message and the metadata, so the two agree.
    const std::string quoted = platform::text::quote(description);
    text += quoted;
    log.error(text, common::logmeta::metadata({{LoggerMetadataKey::error, quoted}}));
}

void WebViewCoordinator::post(std::string type, std::string json) {
    // The message is inserted as a JavaScript expression, so json must already be serialised JSON.
    // The closing 0 gives the script a plain number as its value, since postMessage itself returns
    // undefined.
    std::string script = "window.postMessage(";
    script += json;
    script += ", '*'); 0";

    // Used for the log only. It stays "NIL" when the view has no address, the address cannot be
    // parsed, or it has no host, as with about:blank.
    std::string host = "NIL";
    if (const std::optional<std::string> address = webView_->url()) {
        if (const auto url = platform::url::Url::parse(*address);
            url && url->host() && !url->host()->empty()) {
            host = *url->host();
        }
    }
    log.debug("Posting '" + platform::text::quote(type) + "' message to " + platform::text::quote(host) +
              ".");
    log.trace([&] { return "postMessage:\n" + platform::text::quote(json); });

    auto onFailure = [weak = weak_from_this()](std::string failedType, std::string error) {
        if (const auto coordinator = weak.lock()) {
            coordinator->logPostFailure(failedType, error);
        }
    };
    // The spawned task holds a strong reference, so the coordinator and its web view last until
    // the page has answered. post() itself does not wait, and a failure shows up only in the log.
    environment_.scope.spawn(environment_.main, evaluatePosting(shared_from_this(), std::move(script),
                                                                std::move(type), onFailure));
}

}  // namespace tavit::addin::webview
