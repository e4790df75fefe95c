/*
 * Stands in for a wall delegate with fixed answers and no side effects. The update state,
 * presentation and position are absent, which WallHostApi turns into null replies, and the tags
 * are empty. The refresh token and device authorization come from canned values.
 */
#include "tavit/addin/webview/WallHostApiDelegateMocked.h"

namespace tavit::addin::webview {

using WallMocked = WallHostApiDelegateMocked;
template <class T>
using Task = platform::async::Task<T>;

Task<std::optional<models::AddinUpdateState>> WallMocked::getAddinUpdateState() {
    co_return std::nullopt;
}
Task<std::optional<models::HostPresentation>> WallMocked::getPresentation() {
    co_return std::nullopt;
}
Task<std::optional<PresentationPosition>> WallMocked::getPresentationPosition() {
    co_return std::nullopt;
}
Task<WallMocked::Tags> WallMocked::getPresentationTags(std::vector<std::string>) {
    co_return Tags{};
}
Task<std::optional<std::string>> WallMocked::getRefreshToken(HostApiArgs::GetRefreshToken) {
    // A plain return, so this method is not a coroutine itself: the helper's result serves as the
    // task.
    return cannedRefreshToken();
}
void WallMocked::markPollTimerExpired() {}
void WallMocked::navigateTimelineNext() {}
Task<void> WallMocked::questionAdded(HostApiArgs::QuestionAdded) {
    co_return;
}
Task<void> WallMocked::questionRemoved(HostApiArgs::QuestionRemoved) {
    co_return;
}
Task<void> WallMocked::requestAddinUpdate() {
    co_return;
}
Task<StartDeviceAuthorizationResponse> WallMocked::startDeviceAuthorization(
    HostApiArgs::StartDeviceAuthorization) {
    co_return cannedDeviceAuthorization();
}
Task<void> WallMocked::syncControlBarState(HostApiArgs::ControlBarState) {
    co_return;
}

}  // namespace tavit::addin::webview
