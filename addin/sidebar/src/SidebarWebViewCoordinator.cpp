/*
 * Assembles a web view, its host API and the coordinator that owns the pairing, and reports a
 * finished load to telemetry. make() is the way to a usable coordinator, since the constructor
 * alone neither configures it nor sets its delegate.
 */
#include "tavit/addin/sidebar/SidebarWebViewCoordinator.h"

#include <cstdint>
#include <utility>

#include "tavit/addin/webview/SidebarHostApi.h"
#include "tavit/common/telemetry/TelemetryTrackingEvents.h"

namespace tavit::addin::sidebar {

using common::telemetry::TelemetryTrackingEvents::Initialization;

std::shared_ptr<SidebarWebViewCoordinator> SidebarWebViewCoordinator::make(
    std::weak_ptr<webview::SidebarHostApiDelegate> hostApiDelegate,
    const SidebarWebViewEnvironment& environment) {
    std::shared_ptr<platform::webview::WebView> webView = environment.makeWebView();
    // Needs the web view's content controller, so the web view is made first and moved into the
    // coordinator only afterwards.
    auto hostApi = webview::SidebarHostApi::make(webView->user_content_controller(),
                                                 std::move(hostApiDelegate), environment.hostApi);
    std::shared_ptr<SidebarWebViewCoordinator> coordinator(
        new SidebarWebViewCoordinator(std::move(webView), std::move(hostApi), environment));
    coordinator->configure();
    // Takes the shared_ptr to the coordinator itself, which exists only once construction is over.
    coordinator->setDelegate(coordinator);
    return coordinator;
}

SidebarWebViewCoordinator::SidebarWebViewCoordinator(std::shared_ptr<platform::webview::WebView> webView,
                                                     std::shared_ptr<webview::HostApi> hostApi,
                                                     const SidebarWebViewEnvironment& environment)
    : WebViewCoordinator(std::move(webView), std::move(hostApi), environment.coordinator),
      log("SidebarWebViewCoordinator"),
      telemetryClient_(environment.telemetryClient) {}

// Both times come in seconds and are sent in milliseconds: 0.2567 becomes 256.
void SidebarWebViewCoordinator::didLoad(double frameLoadingTime, double apiLoadingTime) {
    // The client is asked for at each load and not stored; when there is none, the event is
    // skipped and the debug line is still written.
    if (auto client = telemetryClient_()) {
        Initialization event;
        event.payloadVersion = 3;
        event.component = "sidebar";
        event.status = Initialization::Status::success;
        common::telemetry::TelemetryClient::CustomData data;
        // Truncated, as whole milliseconds.
        data["frame_loading_time_ms"] =
            common::JSONValue::integer(static_cast<std::int64_t>(frameLoadingTime * 1000));
        data["component_loading_time_ms"] =
            common::JSONValue::integer(static_cast<std::int64_t>(apiLoadingTime * 1000));
        client->track(std::move(event), std::move(data));
    }
    log.debug("Sidebar has been loaded.");
}

}  // namespace tavit::addin::sidebar
