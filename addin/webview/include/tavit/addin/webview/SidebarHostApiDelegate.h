// What the sidebar's host API asks of the sidebar's owner. Every requirement is called on the main loop;
// those marked "may fail" may throw, and the page's call then fails with the failure's description.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/models/AddinUpdateState.h"
#include "tavit/addin/models/HostPresentation.h"
#include "tavit/addin/models/SlideCurrentContent.h"
#include "tavit/addin/models/UserDataModel.h"
#include "tavit/addin/webview/HostApiArgs.h"
#include "tavit/addin/webview/HostApiReplies.h"
#include "tavit/addin/webview/SidebarHostApi.h"
#include "tavit/async/FifoLock.h"
#include "tavit/async/Task.h"

namespace tavit::addin::webview {

class SidebarHostApiDelegate {
  public:
    template <class T>
    using Task = platform::async::Task<T>;
    using Tags = std::map<std::string, std::optional<std::string>>;

    virtual ~SidebarHostApiDelegate() = default;

    // The deck, for one call of the page that works on it (its tags, slides, slide show): the host API takes
    // it before it reads the call's body, in the order the calls started, and holds it until the call is
    // answered. A delegate without a deck to order gives an empty hold at once.
    virtual Task<platform::async::FifoLock::Held> takeDeck() { co_return platform::async::FifoLock::Held(); }

    // May fail.
    virtual Task<void> addPresentationTags(std::map<std::string, std::string> tags) = 0;
    virtual void copyToClipboard(HostApiArgs::CopyToClipboard args) = 0;
    // May fail.
    virtual Task<void> deletePresentationTags(std::vector<std::string> names) = 0;
    // May fail.
    virtual void deleteRefreshToken() = 0;
    // May fail.
    virtual Task<std::optional<models::AddinUpdateState>> getAddinUpdateState() = 0;
    virtual Task<std::optional<std::string>> getCurrentSlideId() = 0;
    virtual Task<std::optional<std::string>> getPresentationAiModelData() = 0;
    // May fail.
    virtual Task<std::optional<std::int64_t>> getSlideIndexFromSlideId(std::string id) = 0;
    // May fail.
    virtual Task<std::optional<models::HostPresentation>> getPresentation(
        HostApiArgs::GetPresentation args) = 0;
    // May fail. Names the presentation lacks map to nothing.
    virtual Task<Tags> getPresentationTags(std::vector<std::string> names) = 0;
    // May fail. The record's traceId is always filled.
    virtual Task<std::optional<std::string>> getRefreshToken(HostApiArgs::GetRefreshToken args) = 0;
    virtual Task<std::vector<models::SlideCurrentContent>> getSlidesContent(
        SidebarHostApi::GetSlidesContentArgs args) = 0;
    // May fail. The ids of the inserted slides.
    virtual Task<std::vector<std::string>> insertSlides(HostApiArgs::InsertSlides args) = 0;
    virtual Task<void> openPresentMode(HostApiArgs::OpenPresentMode args) = 0;
    // How many of the listed slides were removed.
    virtual Task<std::int64_t> removeSlides(HostApiArgs::RemoveSlides args) = 0;
    // May fail.
    virtual Task<void> requestAddinUpdate() = 0;
    virtual Task<void> saveFile(HostApiArgs::SaveFile args) = 0;
    virtual void tavitUserUpdated(std::optional<models::UserDataModel> user) = 0;
    // May fail.
    virtual Task<StartDeviceAuthorizationResponse> startDeviceAuthorization(
        HostApiArgs::StartDeviceAuthorization args) = 0;
    // May fail.
    virtual Task<void> updatePresentation(HostApiArgs::UpdatePresentation args) = 0;
    virtual Task<void> updateSlides(HostApiArgs::UpdateSlides args) = 0;
    virtual Task<void> updateSlidesContent(HostApiArgs::UpdateSlidesContent args) = 0;
};

}  // namespace tavit::addin::webview
