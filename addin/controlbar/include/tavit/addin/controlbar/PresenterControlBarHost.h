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
    // What every bar needs.
    struct Required {
        // What each coordinator made needs.
        ControlBarCoordinator::Required coordinator;
        // The presenter-view pictures of the images cache.
        std::filesystem::path iconsFolder;
    };
    // Each absence has the meaning given beside it, settled when the host is made.
    struct Optional {
        // The controller's telemetry client at the moment a coordinator is made (it may answer none); empty:
        // the bars send nothing.
        std::function<std::shared_ptr<common::telemetry::TelemetryClient>()> telemetryClient;
        // Puts the hosting view into the presenter view; null: the view tree's own form.
        std::shared_ptr<platform::view::ViewHosting> hosting;
    };

    explicit PresenterControlBarHost(Required required, Optional optional = {});

    std::shared_ptr<core::ControlBarCoordinator> makeCoordinator(core::ControlBarSetup setup) override;
    void installView(const std::shared_ptr<core::ControlBarCoordinator>& coordinator,
                     const std::shared_ptr<platform::view::View>& presenterView) override;
    void removeView() override;

    const ViewPtr& hostingView() const { return hostingView_; }
    const std::shared_ptr<ControlBarView>& barView() const { return barView_; }

  private:
    Required required_;
    std::function<std::shared_ptr<common::telemetry::TelemetryClient>()> telemetryClient_;
    std::shared_ptr<platform::view::ViewHosting> hosting_;
    ViewPtr hostingView_;
    std::shared_ptr<ControlBarView> barView_;
};

}  // namespace tavit::addin::controlbar
