// The sidebar's canned delegate (see SharedHostApiDelegateMocked.h): absent results, empty lists and maps,
// no removed slides, and the canned device authorization.
#pragma once

#include "tavit/addin/webview/SharedHostApiDelegateMocked.h"
#include "tavit/addin/webview/SidebarHostApiDelegate.h"

namespace tavit::addin::webview {

// Task and Tags are not declared here but inherited, so lookup must find each of them in one base
// only: a second Task template added to the other base would make the signatures below ambiguous.
// As all the methods are marked override, a signature changed in the base stops the build here
// instead of leaving an unrelated function behind.
class SidebarHostApiDelegateMocked final : public SharedHostApiDelegateMocked, public SidebarHostApiDelegate {
  public:
    Task<void> addPresentationTags(std::map<std::string, std::string> tags) override;
    // Returns plain void, as deleteRefreshToken and tavitUserUpdated do: there is no task to
    // await, so the call is over once it returns.
    void copyToClipboard(HostApiArgs::CopyToClipboard args) override;
    Task<void> deletePresentationTags(std::vector<std::string> names) override;
    void deleteRefreshToken() override;
    Task<std::optional<models::AddinUpdateState>> getAddinUpdateState() override;
    Task<std::optional<std::string>> getCurrentSlideId() override;
    Task<std::optional<std::string>> getPresentationAiModelData() override;
    // The optional keeps "no such slide" apart from index 0, so a caller has to test for presence
    // and not for a non-zero value.
    Task<std::optional<std::int64_t>> getSlideIndexFromSlideId(std::string id) override;
    Task<std::optional<models::HostPresentation>> getPresentation(HostApiArgs::GetPresentation args) override;
    Task<Tags> getPresentationTags(std::vector<std::string> names) override;
    Task<std::optional<std::string>> getRefreshToken(HostApiArgs::GetRefreshToken args) override;
    Task<std::vector<models::SlideCurrentContent>> getSlidesContent(
        SidebarHostApi::GetSlidesContentArgs args) override;
    Task<std::vector<std::string>> insertSlides(HostApiArgs::InsertSlides args) override;
    Task<void> openPresentMode(HostApiArgs::OpenPresentMode args) override;
    // The result is a count, so having removed nothing is reported as 0 and not as an absent
    // value.
    Task<std::int64_t> removeSlides(HostApiArgs::RemoveSlides args) override;
    Task<void> requestAddinUpdate() override;
    Task<void> saveFile(HostApiArgs::SaveFile args) override;
    void tavitUserUpdated(std::optional<models::UserDataModel> user) override;
    Task<StartDeviceAuthorizationResponse> startDeviceAuthorization(
        HostApiArgs::StartDeviceAuthorization args) override;
    Task<void> updatePresentation(HostApiArgs::UpdatePresentation args) override;
    Task<void> updateSlides(HostApiArgs::UpdateSlides args) override;
    Task<void> updateSlidesContent(HostApiArgs::UpdateSlidesContent args) override;
};

}  // namespace tavit::addin::webview
