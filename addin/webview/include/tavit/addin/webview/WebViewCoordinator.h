// The common part of the sidebar's and the walls' web-view coordinators: it owns one web view and the host
// API attached to it; configures the view (developer extras, the add-in's user agent), loads the web app,
// measures how long the page and the web app took to load, replaces a page that failed to load with the
// error page, opens new-window requests in the browser (http and https only), runs the open and save panels
// the page asks for, turns the authorization notifications into messages to the page, and tears it all
// down in dispose().
//
// Everything runs on the main loop. The host API's didLoad callback holds the coordinator until dispose(),
// as the page may report "markLoaded" at any time before that.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/webview/HostApi.h"
#include "tavit/addin/webview/WebMessage.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/common/environment/AddinBuildInfo.h"
#include "tavit/common/records/JSONWriter.h"
#include "tavit/functional/RequiredFunction.h"
#include "tavit/log/Logger.h"
#include "tavit/notifications/NotificationCenter.h"
#include "tavit/system/Clocks.h"
#include "tavit/webview/FilePanels.h"
#include "tavit/webview/WebView.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::webview {

class WebViewCoordinatorDelegate {
  public:
    virtual ~WebViewCoordinatorDelegate() = default;
    // Seconds from the start of the last navigation to the end of the page's frame and to "markLoaded".
    virtual void didLoad(double frameLoadingTime, double apiLoadingTime) = 0;
};

// The add-in's error page: title, message, and the address its button reloads (none: no button).
using ErrorPageBuilder = platform::RequiredFunction<std::string(
    const std::string& title, const std::string& message, const std::optional<std::string>& url)>;

// What a coordinator runs with besides its view and host API. Every member but the build is required, so
// that a part left out does not compile.
struct WebViewCoordinatorEnvironment {
    platform::async::Executor& main;
    // Owns the posted evaluations and the notification hand-overs.
    platform::async::AsyncScope& scope;
    // Where the sign-in announces its changes.
    platform::notifications::NotificationCenter& notificationCenter;
    // Where new-window requests open, and the page's files are chosen and saved.
    platform::workspace::Workspace& workspace;
    platform::webview::OpenPanel& openPanel;
    platform::webview::SavePanel& savePanel;
    ErrorPageBuilder errorPage;
    // The steady clock of the load times.
    const platform::system::Clocks& clocks;
    // The running system's major version (for example 14) and the add-in's build, for the user agent.
    std::int64_t systemMajorVersion;
    common::environment::AddinBuildInfo buildInfo = common::environment::AddinBuildInfo::current();
};

class WebViewCoordinator : public platform::webview::NavigationDelegate,
                           public platform::webview::UIDelegate,
                           public platform::webview::DownloadDelegate,
                           public std::enable_shared_from_this<WebViewCoordinator> {
  public:
    // Configured, observing the authorization notifications, not yet loading.
    static std::shared_ptr<WebViewCoordinator> make(std::shared_ptr<platform::webview::WebView> webView,
                                                    std::shared_ptr<HostApi> hostApi,
                                                    WebViewCoordinatorEnvironment environment);
    ~WebViewCoordinator() override = default;
    WebViewCoordinator(const WebViewCoordinator&) = delete;
    WebViewCoordinator& operator=(const WebViewCoordinator&) = delete;

    // "Mozilla/5.0 (Macintosh; macOS <major>) AppleWebKit/605.1.15 (KHTML, like Gecko) " + the build's
    // user-agent token.
    static std::string userAgent(std::int64_t systemMajorVersion,
                                 const common::environment::AddinBuildInfo& buildInfo);

    virtual void dispose();
    virtual void loadUrl(const std::string& url);
    virtual void didApiLoad();
    virtual void observeAuthorizationNotifications();

    // Posts the message into the page and returns at once; the evaluation runs as a task of the main loop.
    // Nothing is queued or retried: a page that is not there to receive it loses it.
    template <WebMessage Message>
    void postMessage(Message message) {
        if (const std::optional<TraceContext> active = activeTraceContext()) {
            message.traceContext = active;
        }
        std::string json;
        try {
            json = jsonEncoder.encode(message);
        } catch (const std::exception& error) {
            logPostFailure(message.type(), error.what());
            return;
        }
        post(std::string(message.type()), json);
    }

    void setDelegate(std::weak_ptr<WebViewCoordinatorDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<platform::webview::WebView>& webView() const { return webView_; }
    const std::shared_ptr<HostApi>& hostApi() const { return hostApi_; }
    const std::optional<std::string>& loadingUrl() const { return loadingUrl_; }
    std::optional<double> frameLoadingTime() const { return frameLoadingTime_; }
    std::optional<double> apiLoadingTime() const { return apiLoadingTime_; }

    // The engine's callbacks.
    void did_start_provisional_navigation() override;
    void did_finish_navigation() override;
    void did_fail_navigation(const platform::webview::NavigationError& error) override;
    void did_fail_provisional_navigation(const platform::webview::NavigationError& error) override;
    void decide_policy(const platform::webview::NavigationAction& action,
                       std::function<void(platform::webview::NavigationActionPolicy)> decision) override;
    void navigation_did_become_download(platform::webview::Download& download) override;
    void create_web_view(const platform::webview::NavigationAction& action) override;
    void run_open_panel(
        const platform::webview::OpenPanelParameters& parameters,
        std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion) override;
    void decide_destination(platform::webview::Download& download, std::optional<std::string> mimeType,
                            std::string suggestedFilename,
                            std::function<void(std::optional<std::filesystem::path>)> completion) override;
    void did_fail(platform::webview::Download& download,
                  const platform::webview::NavigationError& error) override;

  protected:
    WebViewCoordinator(std::shared_ptr<platform::webview::WebView> webView, std::shared_ptr<HostApi> hostApi,
                       WebViewCoordinatorEnvironment environment);
    // The steps of initialisation that need the coordinator to be owned.
    void configure();

    platform::log::Logger log;
    common::JSONWriter jsonEncoder;
    std::vector<platform::notifications::ObserverToken> notificationObservers;

  private:
    std::optional<TraceContext> activeTraceContext() const;
    void logPostFailure(std::string_view type, const std::string& description) const;
    void post(std::string type, std::string json);
    void showErrorPage(const std::string& title, const platform::webview::NavigationError& error);
    double now() const;
    void reportLoadIfComplete();

    WebViewCoordinatorEnvironment environment_;
    std::optional<std::string> loadingUrl_;
    std::optional<double> navigationStarted_;
    std::optional<double> apiLoadingTime_;
    std::optional<double> frameLoadingTime_;
    std::shared_ptr<HostApi> hostApi_;
    std::shared_ptr<platform::webview::WebView> webView_;
    std::weak_ptr<WebViewCoordinatorDelegate> delegate_;
};

}  // namespace tavit::addin::webview
