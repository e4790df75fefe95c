// The host API of a wall page: 14 method names served through the wall's delegate. Each wall web view (the
// one over the slide show, the one over the presenter view) has its own, which knows the wall's role.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "tavit/addin/webview/HostApi.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::webview {

class WallHostApiDelegate;

enum class WallHostApiMethod {
    syncControlBarState,
    questionAdded,
    questionRemoved,
    startDeviceAuthorization,
    getPresentationTags,
    refreshTavitAccessLevel,
    getAddinUpdateState,
    requestAddinUpdate,
    getPresentation,
    getPresentationPosition,
    getRefreshToken,
    markLoaded,
    markPollTimerExpired,
    navigateTimelineNext,
};

const std::array<WallHostApiMethod, 14>& allCases(std::type_identity<WallHostApiMethod>);
std::string_view rawValue(WallHostApiMethod method);
std::optional<WallHostApiMethod> wallHostApiMethodFromRawValue(std::string_view name);

enum class WallRole { main, presenter };

// "main" or "presenter".
std::string_view describe(WallRole role);

class WallHostApi final : public HostApi {
  public:
    static std::shared_ptr<WallHostApi> make(platform::webview::UserContentController& contentController,
                                             std::weak_ptr<WallHostApiDelegate> delegate, WallRole role,
                                             HostApiEnvironment environment);

    void setDelegate(std::weak_ptr<WallHostApiDelegate> delegate) { delegate_ = std::move(delegate); }
    // Null once the delegate is gone.
    std::shared_ptr<WallHostApiDelegate> delegate() const { return delegate_.lock(); }
    WallRole role() const { return role_; }

    platform::async::Task<HostApiReply> execute(std::string methodName, HostApiArguments argsData) override;
    HostApiBodyReading bodyReading(std::string_view methodName) const override;

  private:
    WallHostApi(platform::webview::UserContentController& contentController, WallRole role,
                HostApiEnvironment environment);

    platform::async::Task<HostApiReply> serve(std::shared_ptr<WallHostApiDelegate> delegate,
                                              WallHostApiMethod method, HostApiArguments argsData);

    platform::log::Logger log_;
    std::weak_ptr<WallHostApiDelegate> delegate_;
    const WallRole role_;
};

}  // namespace tavit::addin::webview
