// A wall page's end of the show's position over its web-view coordinator: each position becomes one
// "navigatedOnTimeline" message, posted without a trace context (the coordinator fills it from the span
// running when it posts). Holds the coordinator weakly: a wall disposed before the player posts nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tavit/addin/core/PresentationWalls.h"

namespace tavit::addin::webview {
class WebViewCoordinator;
}

namespace tavit::addin::core {

class WallCoordinatorPositionSink final : public WallPositionSink {
  public:
    explicit WallCoordinatorPositionSink(std::weak_ptr<webview::WebViewCoordinator> coordinator);

    void postNavigatedOnTimeline(const std::string& currentSlideId,
                                 std::int64_t currentTimelineIndex) override;
    void postControlMessage(const WallControlMessage& message) override;

  private:
    std::weak_ptr<webview::WebViewCoordinator> coordinator_;
};

}  // namespace tavit::addin::core
