// The root view of the app's one window: the logo at the top, the view of the app state's active view in
// the middle, and a footer with the version (production) or the build's identity (every other
// environment) at the bottom, 368 x 408 points on the "background" colour. The frame keeps its size on every
// screen: an active view that needs more height than the frame leaves it scrolls in its place.
//
// It follows the app state: every published active view that differs from the one shown (by the state's
// equality) replaces the middle view, which fades in over the old one, animated ease-in-out (a transition
// view, which reports the change); an equal one keeps the view shown with its state. The root is the same
// view for the content's whole life, and the views' own states (a button's loading, the spinner's turn)
// survive redraws.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tavit/app/shell/AppState.h"
#include "tavit/app/shell/BuildInfo.h"
#include "tavit/app/ui/ViewDependencies.h"
#include "tavit/common/environment/Environment.h"
#include "tavit/view/Controls.h"

namespace tavit::app::ui {

class ContentView {
  public:
    using Dependencies = ViewDependencies;

    static constexpr platform::view::Size kSize{368, 408};
    // The platform's default padding, and the length of its standard animation in seconds.
    static constexpr double kDefaultPadding = 16;
    static constexpr double kStandardAnimationDuration = 0.35;
    // The identifiers of the three parts, for lookups.
    static constexpr const char* kLogoIdentifier = "logo";
    static constexpr const char* kActiveViewIdentifier = "activeView";
    static constexpr const char* kFooterIdentifier = "footer";
    static constexpr const char* kDividerIdentifier = "divider";
    static constexpr const char* kTransitionIdentifier = "activeViewTransition";
    // The scroll view around the transition.
    static constexpr const char* kActiveAreaIdentifier = "activeViewArea";

    // Throws std::invalid_argument without the app state or one of the main executor, scope and clock.
    ContentView(shell::BuildInfo buildInfo, std::string instanceId,
                common::environment::Environment environment, std::shared_ptr<shell::AppState> appState,
                Dependencies dependencies);
    ContentView(const ContentView&) = delete;
    ContentView& operator=(const ContentView&) = delete;
    ~ContentView();

    // The window's content: the frame of kSize, centred, with the background out to the window's edges.
    const std::shared_ptr<platform::view::StackView>& view() const { return backdrop_; }
    // The frame of kSize: the logo, the active view (in its scrolling area), the divider and the footer, one
    // under another.
    const std::shared_ptr<platform::view::StackView>& frame() const { return root_; }

    // "Tavit for Mac v<marketing version>.<project version>, instance ID: <instance id>", not localised.
    std::string logsHeader() const;

    // The footer's lines for `environment`, in the language of `texts`.
    static std::shared_ptr<platform::view::StackView> footer(const shell::BuildInfo& buildInfo,
                                                             common::environment::Environment environment,
                                                             const Texts& texts);
    // The view shown for `activeView`, its payload handed over field by field.
    static std::shared_ptr<platform::view::View> viewFor(const shell::AppState::ActiveView& activeView,
                                                         const std::string& logsHeader,
                                                         const Dependencies& dependencies);

  private:
    void show(const shell::AppState::ActiveView& activeView);

    shell::BuildInfo buildInfo_;
    std::string instanceId_;
    common::environment::Environment environment_;
    std::shared_ptr<shell::AppState> appState_;
    Dependencies dependencies_;
    std::shared_ptr<platform::view::StackView> root_;
    std::shared_ptr<platform::view::StackView> backdrop_;
    std::shared_ptr<platform::view::TransitionView> transition_;
    std::shared_ptr<platform::view::View> activeView_;
    std::optional<shell::AppState::ActiveView> shown_;
    shell::AppState::Subscription subscription_;
};

}  // namespace tavit::app::ui
