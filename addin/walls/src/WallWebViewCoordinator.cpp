/*
 * Ties a wall web page to the slide show it steers. The factory creates the web view and its host
 * API, constructs the coordinator around them, and then registers the coordinator as delegate of
 * both the view and itself. Navigation calls look up the player by its key at that moment and run
 * a command from the environment on its slide show window. Once the page has loaded, the two load
 * times go to telemetry. Disposal undoes the view's link before the base class does its part.
 */
#include "tavit/addin/walls/WallWebViewCoordinator.h"

#include <utility>

#include "tavit/common/telemetry/TelemetryTrackingEvents.h"

namespace tavit::addin::walls {

namespace {

// For example, 1.2345 seconds becomes 1234 and 0.0004 becomes 0.
std::int64_t milliseconds(double seconds) {
    // Truncated toward zero, as the conversion of a double to an integer does.
    return static_cast<std::int64_t>(seconds * 1000);
}

}  // namespace

std::shared_ptr<WallWebViewCoordinator> WallWebViewCoordinator::make(
    std::string presentationId, std::optional<std::string> playerPresentationId,
    std::weak_ptr<webview::WallHostApiDelegate> hostApiDelegate, webview::WallRole role,
    WallEnvironment environment) {
    platform::log::Logger log("WallWebViewCoordinator");
    // The player may be registered under another id than the presentation. With id "a" and no
    // player id the key is "a"; with player id "b" the lookup uses "b" while the load messages
    // still name "a". Copied here, before presentationId is moved away below.
    std::string playerKey = playerPresentationId.value_or(presentationId);
    std::string message = "Initialized WallWebViewCoordinator for presentation ";
    message.append(presentationId).append(", player key: ").append(playerKey).append(", role: ");
    message.append(webview::describe(role));
    log.info(message);

    auto webView = std::make_shared<WallWKWebView>(environment.makeWebView());
    auto hostApi = webview::WallHostApi::make(webView->user_content_controller(), std::move(hostApiDelegate),
                                              role, environment.hostApi);
    std::shared_ptr<WallWebViewCoordinator> coordinator(
        new WallWebViewCoordinator(webView, std::move(hostApi), std::move(presentationId),
                                   std::move(playerKey), role, std::move(environment)));
    coordinator->configure();
    // Delegates are set only now because they need a shared pointer to the coordinator, which does
    // not exist while its constructor runs.
    webView->setControlSlideShowDelegate(coordinator);
    coordinator->setDelegate(coordinator);
    return coordinator;
}

// The base class is initialized before the members, so environment.coordinator is read while the
// environment is still whole; environment_ takes it over last.
WallWebViewCoordinator::WallWebViewCoordinator(std::shared_ptr<WallWKWebView> webView,
                                               std::shared_ptr<webview::WallHostApi> hostApi,
                                               std::string presentationId, std::string playerPresentationId,
                                               webview::WallRole role, WallEnvironment environment)
    : WebViewCoordinator(std::move(webView), std::move(hostApi), environment.coordinator),
      log_("WallWebViewCoordinator"),
      presentationId_(std::move(presentationId)),
      playerPresentationId_(std::move(playerPresentationId)),
      role_(role),
      environment_(std::move(environment)) {}

void WallWebViewCoordinator::dispose() {
    // The cast gives null when there is no view or it is of another type, and the unlinking is
    // then skipped.
    if (auto* wall = dynamic_cast<WallWKWebView*>(webView().get())) {
        wall->setControlSlideShowDelegate({});
    }
    WebViewCoordinator::dispose();
}

// Asks the environment afresh on each call and keeps nothing, so the answer may differ between
// calls. A missing player is logged and returned as null, which callers must check.
std::shared_ptr<core::PresentationPlayer> WallWebViewCoordinator::getPlayer() const {
    std::shared_ptr<core::PresentationPlayer> player = environment_.players(playerPresentationId_);
    if (!player) {
        std::string message = "Unable to find player for presentation with ID ";
        log_.error(message.append(playerPresentationId_).append("."));
    }
    return player;
}

void WallWebViewCoordinator::steer(const SlideShowCommands::Command& command) {
    const auto player = getPlayer();
    // The local shared pointer keeps the player alive while the command runs. Without a window the
    // command is dropped silently; only a missing player leaves a log entry.
    if (player && player->slideShowWindow()) {
        command(*player->slideShowWindow());
    }
}

void WallWebViewCoordinator::navigatePrevious() {
    steer(environment_.slideShow.navigatePrevious);
}

void WallWebViewCoordinator::navigateNext() {
    steer(environment_.slideShow.navigateNext);
}

void WallWebViewCoordinator::exitSlideShow() {
    steer(environment_.slideShow.exitSlideShow);
}

void WallWebViewCoordinator::didLoad(double frameLoadingTime, double apiLoadingTime) {
    std::string message = "WallWebViewCoordinator.didLoad() for presentation ";
    log_.info(message.append(presentationId_));
    // Without a client the event is skipped, but both log messages are still written.
    if (auto client = environment_.telemetryClient()) {
        common::telemetry::TelemetryTrackingEvents::Initialization event;
        event.payloadVersion = 2;
        event.component = "wall";
        event.status = common::telemetry::TelemetryTrackingEvents::Initialization::Status::success;
        common::telemetry::TelemetryClient::CustomData data;
        data.emplace("frame_loading_time_ms", common::JSONValue::integer(milliseconds(frameLoadingTime)));
        data.emplace("component_loading_time_ms", common::JSONValue::integer(milliseconds(apiLoadingTime)));
        client->track(std::move(event), std::move(data));
    }
    std::string loaded = "Wall has been loaded for presentation ";
    log_.debug(loaded.append(presentationId_).append("."));
}

}  // namespace tavit::addin::walls
