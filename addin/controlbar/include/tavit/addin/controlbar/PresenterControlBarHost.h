// The control bar as the presentation player sets it up: a coordinator with its telemetry per slide show,
// and one hosting view over the presenter view into which each new bar view draws.
//
// Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "tavit/addin/controlbar/ControlBarCoordinator.h"
#include "tavit/addin/controlbar/ControlBarView.h"
#include "tavit/addin/core/PresenterControlBar.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/view/ViewHosting.h"

namespace tavit::addin::controlbar {

class PresenterControlBarHost final : public core::ControlBarHost {
  public:
    struct Services {
        // The controller's telemetry client at the moment a coordinator is made; none: nothing is sent.
        std::function<std::shared_ptr<common::telemetry::TelemetryClient>()> telemetryClient;
        ControlBarCoordinator::Services coordinator;
        // The presenter-view pictures of the images cache.
        std::filesystem::path iconsFolder;
        // Puts the hosting view into the presenter view; the view tree's own form when null.
        std::shared_ptr<platform::view::ViewHosting> hosting;
    };

    explicit PresenterControlBarHost(Services services);

    std::shared_ptr<core::ControlBarCoordinator> makeCoordinator(core::ControlBarSetup setup) override;
    void installView(const std::shared_ptr<core::ControlBarCoordinator>& coordinator,
                     const std::shared_ptr<platform::view::View>& presenterView) override;
    void removeView() override;

    const ViewPtr& hostingView() const { return hostingView_; }
    const std::shared_ptr<ControlBarView>& barView() const { return barView_; }

  private:
    Services services_;
    ViewPtr hostingView_;
    std::shared_ptr<ControlBarView> barView_;
};

}  // namespace tavit::addin::controlbar
