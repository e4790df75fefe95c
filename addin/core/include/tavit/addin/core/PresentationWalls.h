// What a slide show's player asks of the walls laid over the show: the main wall over the slide-show view
// and, when PowerPoint shows a presenter mirror view, the presenter wall over it. The wall manager of the
// web views is the real one; tests use a fake.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "tavit/addin/webview/WebMessage.h"

namespace tavit::addin::webview {
class WebViewCoordinator;
}

namespace tavit::addin::core {

// The controller's wall web-view coordinators of the running shows, by the wall's presentation id: the
// presentation's full name for the main wall, followed by "_presenter" for the presenter wall.
using WallCoordinators = std::map<std::string, std::shared_ptr<webview::WebViewCoordinator>>;

// The commands of the presenter control bar to a wall page.
using WallControlMessage =
    std::variant<webview::SetQaVisibleControlMessage, webview::SetJoiningScreenVisibleControlMessage,
                 webview::SetPollResultsVisibleControlMessage, webview::SetPollLockedControlMessage,
                 webview::SetQuestionHighlightedControlMessage, webview::MarkQuestionAnsweredControlMessage,
                 webview::RestoreQuestionControlMessage>;

// One wall page's end of the messages the show posts: the "navigatedOnTimeline" message (the slide on
// screen and the step inside its timeline), whose trace context the wall's coordinator fills, and the
// control bar's commands, posted as they are given.
class WallPositionSink {
  public:
    virtual ~WallPositionSink() = default;
    virtual void postNavigatedOnTimeline(const std::string& currentSlideId,
                                         std::int64_t currentTimelineIndex) = 0;
    virtual void postControlMessage(const WallControlMessage& message) = 0;
};

class PresentationWalls {
  public:
    virtual ~PresentationWalls() = default;

    virtual bool presenterWallEnabled() const = 0;
    virtual void setPresenterWallEnabled(bool enabled) = 0;

    // The main wall's page; always there.
    virtual WallPositionSink& mainWall() = 0;
    // The presenter wall's page; null without a presenter mirror view.
    virtual WallPositionSink* presenterWall() = 0;

    // Attach the wall when it is not attached yet; the presenter wall only when enabled and a mirror view
    // exists.
    virtual void showMainWall() = 0;
    virtual void showPresenterWall() = 0;
    // Detach the wall's hosting view from its superview, when it has one.
    virtual void hideMainWall() = 0;
    virtual void hidePresenterWall() = 0;
    // Makes the slide-show view its window's first responder, when it has a window, so that the keyboard
    // steers the show again.
    virtual void focusSlideShowView() = 0;

    // Detaches both walls, gives the keyboard back to the show, disposes the pages and drops them from the
    // controller's map of wall coordinators.
    virtual void cleanup() = 0;
};

}  // namespace tavit::addin::core
