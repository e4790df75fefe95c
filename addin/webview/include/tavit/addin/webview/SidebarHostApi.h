// The host API of the sidebar page: 36 method names, 24 of them served through the sidebar's delegate.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tavit/addin/models/HostSlide.h"
#include "tavit/addin/webview/HostApi.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::webview {

class SidebarHostApiDelegate;

enum class SidebarHostApiMethod {
    getAddinUpdateState,
    requestAddinUpdate,
    addPresentationTags,
    deletePresentationTags,
    getPresentationTags,
    refreshTavitAccessLevel,
    copyToClipboard,
    deleteAccessToken,
    deleteRefreshToken,
    getAccessToken,
    getCurrentSlideId,
    getPresentation,
    getPresentationAiModelData,
    getRefreshToken,
    getSlideIndexFromSlideId,
    getSlidesContent,
    insertSlides,
    removeSlides,
    saveFile,
    startDeviceAuthorization,
    updatePresentation,
    updateSlides,
    updateSlidesContent,
    assignedEventChanged,
    closeAuthorizationWindow,
    currentEventUpdated,
    downloadDiagnosticsData,
    focusAuthorizationWindow,
    installUpdate,
    markLoaded,
    openAuthorizationWindow,
    openPresentMode,
    showReferral,
    showSendFeedback,
    showTutorial,
    tavitUserUpdated,
};

// Every case in declaration order, the order of registration.
const std::array<SidebarHostApiMethod, 36>& allCases(std::type_identity<SidebarHostApiMethod>);
// The handler name: the case's own name.
std::string_view rawValue(SidebarHostApiMethod method);
// Exact match only.
std::optional<SidebarHostApiMethod> sidebarHostApiMethodFromRawValue(std::string_view name);

class SidebarHostApi final : public HostApi {
  public:
    struct GetSlidesContentArgs {
        std::vector<models::HostSlideId> slides;
        bool withoutControlCharacters = false;
        std::optional<bool> isPeriodicPolling;
    };

    // Registers the 36 names on the controller, which keeps the host API, and then takes the delegate.
    static std::shared_ptr<SidebarHostApi> make(platform::webview::UserContentController& contentController,
                                                std::weak_ptr<SidebarHostApiDelegate> delegate,
                                                HostApiEnvironment environment);

    void setDelegate(std::weak_ptr<SidebarHostApiDelegate> delegate) { delegate_ = std::move(delegate); }

    platform::async::Task<HostApiReply> execute(std::string methodName, HostApiArguments argsData) override;
    HostApiBodyReading bodyReading(std::string_view methodName) const override;
    // The methods that work on the deck wait for it (SidebarHostApiDelegate::takeDeck).
    platform::async::Task<platform::async::FifoLock::Held> takeTurn(std::string methodName) override;

  private:
    SidebarHostApi(platform::webview::UserContentController& contentController,
                   HostApiEnvironment environment);

    platform::async::Task<HostApiReply> serve(std::shared_ptr<SidebarHostApiDelegate> delegate,
                                              SidebarHostApiMethod method, HostApiArguments argsData);

    platform::log::Logger log_;
    std::weak_ptr<SidebarHostApiDelegate> delegate_;
};

SidebarHostApi::GetSlidesContentArgs decodeValue(const common::Json& value, const common::CodingPath& path,
                                                 common::DecodeAs<SidebarHostApi::GetSlidesContentArgs>);

}  // namespace tavit::addin::webview
