// The delegate of the wall pages' host API over a running slide show: the presentation and the presenter's
// position in it, its tags, sign-in, next-step navigation, and the state the control bar shares with the
// main wall. One per slide show, shared by both walls; bound to the show's player once the player exists.
//
// The player is held weakly: every operation takes a strong reference for its own duration and does
// nothing with the player when there is none. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tavit/addin/core/PresentationPlayer.h"
#include "tavit/addin/hostapi/SharedHostApiDelegateReal.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/addin/walls/WallEnvironment.h"
#include "tavit/addin/webview/WallHostApiDelegate.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::walls {

class WallHostApiDelegateReal final : public webview::WallHostApiDelegate,
                                      public hostapi::SharedHostApiDelegateReal {
  public:
    template <class T>
    using Task = platform::async::Task<T>;
    using Tags = webview::WallHostApiDelegate::Tags;

    // What the wall shares with the sidebar's delegate, over the controller and the native bridge.
    struct Shared {
        // The controller's update operations (SharedHostApiDelegateReal::controllerOf).
        Controller controller;
        // None: the native bridge's.
        TagReader getPresentationTag;
    };

    WallHostApiDelegateReal(platform::log::Logger log, models::PresentationId presentation,
                            std::shared_ptr<services::TavitForMacOAuth2Client> authService, Shared shared,
                            SlideShowCommands slideShow);

    // Binds the slide show's player; held weakly.
    void setPresentationPlayer(std::weak_ptr<core::PresentationPlayer> player);
    // Binds the slide show's player through a lookup that gives none before the player exists and after it
    // is gone.
    void setPresentationPlayer(std::function<std::shared_ptr<core::PresentationPlayer>()> player);

    Task<std::optional<models::AddinUpdateState>> getAddinUpdateState() override;
    Task<std::optional<models::HostPresentation>> getPresentation() override;
    Task<std::optional<webview::PresentationPosition>> getPresentationPosition() override;
    Task<Tags> getPresentationTags(std::vector<std::string> names) override;
    Task<std::optional<std::string>> getRefreshToken(webview::HostApiArgs::GetRefreshToken args) override;
    void markPollTimerExpired() override;
    void navigateTimelineNext() override;
    Task<void> questionAdded(webview::HostApiArgs::QuestionAdded args) override;
    Task<void> questionRemoved(webview::HostApiArgs::QuestionRemoved args) override;
    Task<void> requestAddinUpdate() override;
    Task<webview::StartDeviceAuthorizationResponse> startDeviceAuthorization(
        webview::HostApiArgs::StartDeviceAuthorization args) override;
    Task<void> syncControlBarState(webview::HostApiArgs::ControlBarState args) override;

  private:
    std::shared_ptr<core::PresentationPlayer> boundPlayer() const;

    platform::log::Logger log_;
    models::PresentationId presentation_;
    TagReader getPresentationTag_;
    SlideShowCommands slideShow_;
    std::function<std::shared_ptr<core::PresentationPlayer>()> presentationPlayer_;
};

}  // namespace tavit::addin::walls
