/*
 * Passes wall positions and control commands on to a web view coordinator as messages. The
 * coordinator is held weakly, so this sink does not keep it alive, and whatever is posted after it
 * has gone is dropped silently.
 */
#include "tavit/addin/core/WallCoordinatorPositionSink.h"

#include <utility>
#include <variant>

#include "tavit/addin/webview/WebMessage.h"
#include "tavit/addin/webview/WebViewCoordinator.h"

namespace tavit::addin::core {

WallCoordinatorPositionSink::WallCoordinatorPositionSink(
    std::weak_ptr<webview::WebViewCoordinator> coordinator)
    : coordinator_(std::move(coordinator)) {}

void WallCoordinatorPositionSink::postNavigatedOnTimeline(const std::string& currentSlideId,
                                                          std::int64_t currentTimelineIndex) {
    if (const std::shared_ptr<webview::WebViewCoordinator> coordinator = coordinator_.lock())
        coordinator->postMessage(
            webview::NavigatedOnTimelineMessage{std::nullopt, currentSlideId, currentTimelineIndex});
}

void WallCoordinatorPositionSink::postControlMessage(const WallControlMessage& message) {
    if (const std::shared_ptr<webview::WebViewCoordinator> coordinator = coordinator_.lock())
        std::visit([&coordinator](const auto& command) { coordinator->postMessage(command); }, message);
}

}  // namespace tavit::addin::core
