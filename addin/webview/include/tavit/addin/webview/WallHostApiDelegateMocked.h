// The wall's canned delegate (see SharedHostApiDelegateMocked.h): absent results, an empty tag map and
// the canned device authorization.
#pragma once

#include "tavit/addin/webview/SharedHostApiDelegateMocked.h"
#include "tavit/addin/webview/WallHostApiDelegate.h"

namespace tavit::addin::webview {

// Overrides all twelve pure virtual methods of WallHostApiDelegate; one left out would make this
// class abstract and impossible to create. Task and Tags come from that interface, so the shared
// base must not declare the same names, or lookup becomes ambiguous.
class WallHostApiDelegateMocked final : public SharedHostApiDelegateMocked, public WallHostApiDelegate {
  public:
    Task<std::optional<models::AddinUpdateState>> getAddinUpdateState() override;
    Task<std::optional<models::HostPresentation>> getPresentation() override;
    Task<std::optional<PresentationPosition>> getPresentationPosition() override;
    Task<Tags> getPresentationTags(std::vector<std::string> names) override;
    Task<std::optional<std::string>> getRefreshToken(HostApiArgs::GetRefreshToken args) override;
    // This and navigateTimelineNext return plain void, matching the interface, which does not mark
    // them as able to fail; the other methods hand back a Task.
    void markPollTimerExpired() override;
    void navigateTimelineNext() override;
    Task<void> questionAdded(HostApiArgs::QuestionAdded args) override;
    Task<void> questionRemoved(HostApiArgs::QuestionRemoved args) override;
    Task<void> requestAddinUpdate() override;
    Task<StartDeviceAuthorizationResponse> startDeviceAuthorization(
        HostApiArgs::StartDeviceAuthorization args) override;
    Task<void> syncControlBarState(HostApiArgs::ControlBarState args) override;
};

}  // namespace tavit::addin::webview
