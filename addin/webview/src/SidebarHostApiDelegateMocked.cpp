#include "tavit/addin/webview/SidebarHostApiDelegateMocked.h"

namespace tavit::addin::webview {

using Mocked = SidebarHostApiDelegateMocked;
template <class T>
using Task = platform::async::Task<T>;

Task<void> Mocked::addPresentationTags(std::map<std::string, std::string>) {
    co_return;
}
void Mocked::copyToClipboard(HostApiArgs::CopyToClipboard) {}
Task<void> Mocked::deletePresentationTags(std::vector<std::string>) {
    co_return;
}
void Mocked::deleteRefreshToken() {}
Task<std::optional<models::AddinUpdateState>> Mocked::getAddinUpdateState() {
    co_return std::nullopt;
}
Task<std::optional<std::string>> Mocked::getCurrentSlideId() {
    co_return std::nullopt;
}
Task<std::optional<std::string>> Mocked::getPresentationAiModelData() {
    co_return std::nullopt;
}
Task<std::optional<std::int64_t>> Mocked::getSlideIndexFromSlideId(std::string) {
    co_return std::nullopt;
}
Task<std::optional<models::HostPresentation>> Mocked::getPresentation(HostApiArgs::GetPresentation) {
    co_return std::nullopt;
}
Task<Mocked::Tags> Mocked::getPresentationTags(std::vector<std::string>) {
    co_return Tags{};
}
Task<std::optional<std::string>> Mocked::getRefreshToken(HostApiArgs::GetRefreshToken) {
    return cannedRefreshToken();
}
Task<std::vector<models::SlideCurrentContent>> Mocked::getSlidesContent(
    SidebarHostApi::GetSlidesContentArgs) {
    co_return std::vector<models::SlideCurrentContent>{};
}
Task<std::vector<std::string>> Mocked::insertSlides(HostApiArgs::InsertSlides) {
    co_return std::vector<std::string>{};
}
Task<void> Mocked::openPresentMode(HostApiArgs::OpenPresentMode) {
    co_return;
}
Task<std::int64_t> Mocked::removeSlides(HostApiArgs::RemoveSlides) {
    co_return 0;
}
Task<void> Mocked::requestAddinUpdate() {
    co_return;
}
Task<void> Mocked::saveFile(HostApiArgs::SaveFile) {
    co_return;
}
void Mocked::tavitUserUpdated(std::optional<models::UserDataModel>) {}
Task<StartDeviceAuthorizationResponse> Mocked::startDeviceAuthorization(
    HostApiArgs::StartDeviceAuthorization) {
    co_return cannedDeviceAuthorization();
}
Task<void> Mocked::updatePresentation(HostApiArgs::UpdatePresentation) {
    co_return;
}
Task<void> Mocked::updateSlides(HostApiArgs::UpdateSlides) {
    co_return;
}
Task<void> Mocked::updateSlidesContent(HostApiArgs::UpdateSlidesContent) {
    co_return;
}

}  // namespace tavit::addin::webview
