// The walls of one slide show: the main wall over PowerPoint's slide-show view and, when PowerPoint shows
// a presenter mirror view, the presenter wall over it. Both are built, registered and loading from the
// start; the player attaches and detaches them as slides change and cleans up when the show ends.
//
// Main thread only. One per slide show, held by its player.
#pragma once

#include <memory>
#include <string>

#include "tavit/addin/core/PresentationWalls.h"
#include "tavit/addin/core/WallCoordinatorPositionSink.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/addin/walls/WallEnvironment.h"
#include "tavit/addin/walls/WallHostApiDelegateReal.h"
#include "tavit/addin/walls/WallWebView.h"
#include "tavit/addin/walls/WallWebViewCoordinator.h"
#include "tavit/log/Logger.h"
#include "tavit/view/View.h"

namespace tavit::addin::core {
struct WallManagerSetup;
}

namespace tavit::addin::walls {

class WallManager final : public core::PresentationWalls {
  public:
    static constexpr const char* kMainWallIdentifier = "TavitAddin_MainWallHostingView";
    static constexpr const char* kPresenterWallIdentifier = "TavitAddin_PresenterWallHostingView";

    // A show's walls as the controller asks for them: the show's wall host API delegate (its player bound
    // through `setup.player`) and the manager over `environment`, whose registry must be the one over
    // `setup.wallCoordinator`.
    static std::shared_ptr<WallManager> forShow(core::WallManagerSetup setup, WallEnvironment environment,
                                                WallHostApiDelegateReal::Shared shared,
                                                const views::PowerPointViewUtils& views);

    // `hostApiDelegate` is shared by both walls and held weakly by their host APIs; the manager keeps it
    // for the show. Without the environment's own lookup, `views` finds the presenter view's slide mirror.
    WallManager(std::string presentationId, std::shared_ptr<platform::view::View> slideShowView,
                std::shared_ptr<webview::WallHostApiDelegate> hostApiDelegate, float wallAspectRatio,
                std::string wallUrl, bool presenterWallEnabled, WallEnvironment environment,
                const views::PowerPointViewUtils& views);
    WallManager(const WallManager&) = delete;
    WallManager& operator=(const WallManager&) = delete;

    bool presenterWallEnabled() const override { return presenterWallEnabled_; }
    void setPresenterWallEnabled(bool enabled) override { presenterWallEnabled_ = enabled; }
    core::WallPositionSink& mainWall() override;
    core::WallPositionSink* presenterWall() override;

    void showMainWall() override;
    void showPresenterWall() override;
    void hideMainWall() override;
    void hidePresenterWall() override;
    void focusSlideShowView() override;
    void cleanup() override;

    const std::string& presentationId() const { return presentationId_; }
    const std::shared_ptr<WallWebViewCoordinator>& mainCoordinator() const { return mainCoordinator_; }
    const std::shared_ptr<WallWebViewCoordinator>& presenterCoordinator() const {
        return presenterCoordinator_;
    }
    const std::shared_ptr<platform::view::View>& mainWallHost() const { return mainWallHost_->view(); }
    std::shared_ptr<platform::view::View> presenterWallHost() const {
        return presenterWallHost_ ? presenterWallHost_->view() : nullptr;
    }
    const std::shared_ptr<platform::view::View>& slideShowView() const { return slideShowView_; }
    const std::shared_ptr<platform::view::View>& presenterMirrorView() const { return presenterMirrorView_; }

  private:
    static void attach(const std::shared_ptr<platform::view::View>& host,
                       const std::shared_ptr<platform::view::View>& target);

    platform::log::Logger log_;
    std::shared_ptr<webview::WallHostApiDelegate> hostApiDelegate_;
    std::string presentationId_;
    bool presenterWallEnabled_;
    std::shared_ptr<WallWebViewCoordinator> mainCoordinator_;
    std::unique_ptr<WallHostingView> mainWallHost_;
    std::shared_ptr<platform::view::View> slideShowView_;
    std::shared_ptr<WallWebViewCoordinator> presenterCoordinator_;
    std::unique_ptr<WallHostingView> presenterWallHost_;
    std::shared_ptr<platform::view::View> presenterMirrorView_;
    WallEnvironment environment_;
    std::unique_ptr<core::WallCoordinatorPositionSink> mainSink_;
    std::unique_ptr<core::WallCoordinatorPositionSink> presenterSink_;
};

}  // namespace tavit::addin::walls
