/*
 * Implements the sidebar delegate with fixed answers: arguments are ignored, nothing is changed,
 * and results are empty, zero or canned. It keeps no state between calls, so what is inserted or
 * updated does not show up in later reads. The two authorization answers come from the canned
 * helpers of SharedHostApiDelegateMocked.
 */
#include "tavit/addin/webview/SidebarHostApiDelegateMocked.h"

namespace tavit::addin::webview {

using SidebarMocked = SidebarHostApiDelegateMocked;
template <class T>
using Task = platform::async::Task<T>;

Task<void> SidebarMocked::addPresentationTags(std::map<std::string, std::string>) {
    // The bare co_return is what makes this body a coroutine and so produces the Task; an empty
    // body would reach its end without returning one.
    co_return;
}
void SidebarMocked::copyToClipboard(HostApiArgs::CopyToClipboard) {}
Task<void> SidebarMocked::deletePresentationTags(std::vector<std::string>) {
    co_return;
}
void SidebarMocked::deleteRefreshToken() {}
Task<std::optional<models::AddinUpdateState>> SidebarMocked::getAddinUpdateState() {
    // Through SidebarHostApi::serve this becomes a null reply.
    co_return std::nullopt;
}
Task<std::optional<std::string>> SidebarMocked::getCurrentSlideId() {
    co_return std::nullopt;
}
Task<std::optional<std::string>> SidebarMocked::getPresentationAiModelData() {
    co_return std::nullopt;
}
Task<std::optional<std::int64_t>> SidebarMocked::getSlideIndexFromSlideId(std::string) {
    // Stands for a slide that was not found, whatever id is asked for.
    co_return std::nullopt;
}
Task<std::optional<models::HostPresentation>> SidebarMocked::getPresentation(HostApiArgs::GetPresentation) {
    co_return std::nullopt;
}
Task<SidebarMocked::Tags> SidebarMocked::getPresentationTags(std::vector<std::string>) {
    // Empty even for tags that were added before, since addPresentationTags stores nothing.
    co_return Tags{};
}
Task<std::optional<std::string>> SidebarMocked::getRefreshToken(HostApiArgs::GetRefreshToken) {
    // Not a coroutine itself: it returns the helper's task directly, so a co_await here would also
    // require co_return.
    return cannedRefreshToken();
}
Task<std::vector<models::SlideCurrentContent>> SidebarMocked::getSlidesContent(
    SidebarHostApi::GetSlidesContentArgs) {
    co_return std::vector<models::SlideCurrentContent>{};
}
Task<std::vector<std::string>> SidebarMocked::insertSlides(HostApiArgs::InsertSlides) {
    // Gives no ids back, however many insertions were passed in.
    co_return std::vector<std::string>{};
}
Task<void> SidebarMocked::openPresentMode(HostApiArgs::OpenPresentMode) {
    co_return;
}
Task<std::int64_t> SidebarMocked::removeSlides(HostApiArgs::RemoveSlides) {
    // Reports 0 even when ids were given, in keeping with a deck that never changes.
    co_return 0;
}
Task<void> SidebarMocked::requestAddinUpdate() {
    co_return;
}
Task<void> SidebarMocked::saveFile(HostApiArgs::SaveFile) {
    co_return;
}
void SidebarMocked::tavitUserUpdated(std::optional<models::UserDataModel>) {}
Task<StartDeviceAuthorizationResponse> SidebarMocked::startDeviceAuthorization(
    HostApiArgs::StartDeviceAuthorization) {
    // The helper returns a plain value, so this body wraps it in a task, unlike getRefreshToken.
    co_return cannedDeviceAuthorization();
}
Task<void> SidebarMocked::updatePresentation(HostApiArgs::UpdatePresentation) {
    co_return;
}
Task<void> SidebarMocked::updateSlides(HostApiArgs::UpdateSlides) {
    co_return;
}
Task<void> SidebarMocked::updateSlidesContent(HostApiArgs::UpdateSlidesContent) {
    co_return;
}

}  // namespace tavit::addin::webview
