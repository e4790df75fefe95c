#include "tavit/addin/webview/WallHostApiDelegateMocked.h"

namespace tavit::addin::webview {

using Mocked = WallHostApiDelegateMocked;
template <class T>
using Task = platform::async::Task<T>;

Task<std::optional<models::AddinUpdateState>> Mocked::getAddinUpdateState() {
    co_return std::nullopt;
}
Task<std::optional<models::HostPresentation>> Mocked::getPresentation() {
    co_return std::nullopt;
}
Task<std::optional<PresentationPosition>> Mocked::getPresentationPosition() {
    co_return std::nullopt;
}
Task<Mocked::Tags> Mocked::getPresentationTags(std::vector<std::string>) {
    co_return Tags{};
}
Task<std::optional<std::string>> Mocked::getRefreshToken(HostApiArgs::GetRefreshToken) {
    return cannedRefreshToken();
}
void Mocked::markPollTimerExpired() {}
void Mocked::navigateTimelineNext() {}
Task<void> Mocked::questionAdded(HostApiArgs::QuestionAdded) {
    co_return;
}
Task<void> Mocked::questionRemoved(HostApiArgs::QuestionRemoved) {
    co_return;
}
Task<void> Mocked::requestAddinUpdate() {
    co_return;
}
Task<StartDeviceAuthorizationResponse> Mocked::startDeviceAuthorization(
    HostApiArgs::StartDeviceAuthorization) {
    co_return cannedDeviceAuthorization();
}
Task<void> Mocked::syncControlBarState(HostApiArgs::ControlBarState) {
    co_return;
}

}  // namespace tavit::addin::webview
