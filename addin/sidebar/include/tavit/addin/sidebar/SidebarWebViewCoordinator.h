// The coordinator of the sidebar's web view: it makes the web view and the sidebar's host API on that view's
// content controller, and records how long the sidebar web app took to load.
#pragma once

#include <functional>
#include <memory>

#include "tavit/addin/webview/HostApi.h"
#include "tavit/addin/webview/SidebarHostApiDelegate.h"
#include "tavit/addin/webview/WebViewCoordinator.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/functional/RequiredFunction.h"
#include "tavit/log/Logger.h"
#include "tavit/view/View.h"
#include "tavit/webview/WebView.h"

namespace tavit::addin::sidebar {

// How the sidebar's web view is made and shown, and what its coordinator runs with; every member is
// required.
struct SidebarWebViewEnvironment {
    // A new web view with the default configuration, in no window yet.
    platform::RequiredFunction<std::shared_ptr<platform::webview::WebView>()> makeWebView;
    // The view that shows such a web view in a view tree.
    platform::RequiredFunction<std::shared_ptr<platform::view::View>(
        const std::shared_ptr<platform::webview::WebView>&)>
        viewOfWebView;
    webview::HostApiEnvironment hostApi;
    webview::WebViewCoordinatorEnvironment coordinator;
    // The add-in's telemetry client; null while there is none yet.
    platform::RequiredFunction<std::shared_ptr<common::telemetry::TelemetryClient>()> telemetryClient;
};

class SidebarWebViewCoordinator final : public webview::WebViewCoordinator,
                                        public webview::WebViewCoordinatorDelegate {
  public:
    static std::shared_ptr<SidebarWebViewCoordinator> make(
        std::weak_ptr<webview::SidebarHostApiDelegate> hostApiDelegate,
        const SidebarWebViewEnvironment& environment);

    void didLoad(double frameLoadingTime, double apiLoadingTime) override;

  private:
    SidebarWebViewCoordinator(std::shared_ptr<platform::webview::WebView> webView,
                              std::shared_ptr<webview::HostApi> hostApi,
                              const SidebarWebViewEnvironment& environment);

    platform::log::Logger log;
    platform::RequiredFunction<std::shared_ptr<common::telemetry::TelemetryClient>()> telemetryClient_;
};

}  // namespace tavit::addin::sidebar
