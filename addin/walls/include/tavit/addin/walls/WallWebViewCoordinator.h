// The coordinator of one wall's web view: it owns the wall's web view and its wall host API, finds the
// slide show's player by the player key, steers the show for the web view's keys and records the wall's
// load telemetry.
//
// Main thread only. The web view's reference to it (its ControlSlideShowDelegate) and the base
// coordinator's delegate reference are weak; the registry, the manager and the wall's web view hold it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tavit/addin/walls/ControlSlideShowDelegate.h"
#include "tavit/addin/walls/WallEnvironment.h"
#include "tavit/addin/walls/WallWKWebView.h"
#include "tavit/addin/webview/WallHostApi.h"
#include "tavit/addin/webview/WallHostApiDelegate.h"
#include "tavit/addin/webview/WebViewCoordinator.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::walls {

class WallWebViewCoordinator final : public webview::WebViewCoordinator,
                                     public webview::WebViewCoordinatorDelegate,
                                     public ControlSlideShowDelegate {
  public:
    // `playerPresentationId`: the player key; `presentationId` when absent. Loads nothing: the creator
    // calls loadUrl().
    static std::shared_ptr<WallWebViewCoordinator> make(
        std::string presentationId, std::optional<std::string> playerPresentationId,
        std::weak_ptr<webview::WallHostApiDelegate> hostApiDelegate, webview::WallRole role,
        WallEnvironment environment);

    void dispose() override;
    void didLoad(double frameLoadingTime, double apiLoadingTime) override;
    std::shared_ptr<core::PresentationPlayer> getPlayer() const;

    void navigatePrevious() override;
    void navigateNext() override;
    void exitSlideShow() override;

    const std::string& presentationId() const { return presentationId_; }
    const std::string& playerPresentationId() const { return playerPresentationId_; }
    webview::WallRole role() const { return role_; }
    const WallEnvironment& environment() const { return environment_; }

  private:
    WallWebViewCoordinator(std::shared_ptr<WallWKWebView> webView,
                           std::shared_ptr<webview::WallHostApi> hostApi, std::string presentationId,
                           std::string playerPresentationId, webview::WallRole role,
                           WallEnvironment environment);
    void steer(const SlideShowCommands::Command& command);

    platform::log::Logger log_;
    std::string presentationId_;
    std::string playerPresentationId_;
    webview::WallRole role_;
    WallEnvironment environment_;
};

}  // namespace tavit::addin::walls
