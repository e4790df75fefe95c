// What a wall's host API asks of the slide show's owner. Every requirement is called on the main loop;
// those marked "may fail" may throw, and the page's call then fails with the failure's description.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/models/AddinUpdateState.h"
#include "tavit/addin/models/HostPresentation.h"
#include "tavit/addin/webview/HostApiArgs.h"
#include "tavit/addin/webview/HostApiReplies.h"
#include "tavit/async/Task.h"

namespace tavit::addin::webview {

class WallHostApiDelegate {
  public:
    template <class T>
    using Task = platform::async::Task<T>;
    using Tags = std::map<std::string, std::optional<std::string>>;

    virtual ~WallHostApiDelegate() = default;

    // May fail.
    virtual Task<std::optional<models::AddinUpdateState>> getAddinUpdateState() = 0;
    // May fail.
    virtual Task<std::optional<models::HostPresentation>> getPresentation() = 0;
    // May fail.
    virtual Task<std::optional<PresentationPosition>> getPresentationPosition() = 0;
    // May fail. Names the presentation lacks map to nothing.
    virtual Task<Tags> getPresentationTags(std::vector<std::string> names) = 0;
    // May fail. The record's traceId is always filled.
    virtual Task<std::optional<std::string>> getRefreshToken(HostApiArgs::GetRefreshToken args) = 0;
    virtual void markPollTimerExpired() = 0;
    virtual void navigateTimelineNext() = 0;
    // May fail.
    virtual Task<void> questionAdded(HostApiArgs::QuestionAdded args) = 0;
    // May fail.
    virtual Task<void> questionRemoved(HostApiArgs::QuestionRemoved args) = 0;
    // May fail.
    virtual Task<void> requestAddinUpdate() = 0;
    // May fail.
    virtual Task<StartDeviceAuthorizationResponse> startDeviceAuthorization(
        HostApiArgs::StartDeviceAuthorization args) = 0;
    // May fail.
    virtual Task<void> syncControlBarState(HostApiArgs::ControlBarState args) = 0;
};

}  // namespace tavit::addin::webview
