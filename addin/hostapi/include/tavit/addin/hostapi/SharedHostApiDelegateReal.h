// What the sidebar's and the walls' real host-API delegates share: the add-in's update state and the
// user's update request, both the controller's, a refresh token for a client of the service from the
// process-wide sign-in client, and the reading of presentation tags. The branch settings keys of the two
// web apps are declared with it; the start-up configuration reads them only in the stage environment.
//
// Main actor only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/config/AddinInitializer.h"
#include "tavit/addin/models/AddinUpdateState.h"
#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/addin/webview/HostApiArgs.h"
#include "tavit/async/Task.h"

namespace tavit::addin::core {
class Addin;
}

namespace tavit::addin::hostapi {

class SharedHostApiDelegateReal {
  public:
    template <class T>
    using Task = platform::async::Task<T>;
    using Tags = std::map<std::string, std::optional<std::string>>;

    static constexpr const char* sidebarBranchKey = config::kSidebarBranchKey;
    static constexpr const char* wallBranchKey = config::kWallBranchKey;

    // The controller's update operations; both run on the main actor.
    struct Controller {
        std::function<Task<models::AddinUpdateState>()> getAddinUpdateState;
        std::function<Task<void>()> requestAddinUpdate;
    };
    // Those of `addin`, which must outlive the delegate.
    static Controller controllerOf(core::Addin* addin);

    SharedHostApiDelegateReal(std::shared_ptr<services::TavitForMacOAuth2Client> authService,
                              Controller controller);
    virtual ~SharedHostApiDelegateReal() = default;

    virtual Task<std::optional<models::AddinUpdateState>> getAddinUpdateState();
    // The client's own refresh token for its own id, an exchanged one for any other; none when signed out.
    // The sign-in client's failures are thrown unchanged.
    virtual Task<std::optional<std::string>> getRefreshToken(webview::HostApiArgs::GetRefreshToken args);
    virtual Task<void> requestAddinUpdate();

    // Reads one tag of a presentation; throws on failure. The native bridge's reader unless a test gives
    // its own.
    using TagReader =
        std::function<std::optional<std::string>(std::uint64_t presentation, const std::string& name)>;

    // The named tags of the presentation, a repeated name keeping its last value. The first failing read
    // throws the reader's error (the native bridge's), and nothing is returned for the names read before it.
    // More names than the bridge's kMaximumTagsPerCall are refused before any is read (std::length_error).
    static Tags readPresentationTags(std::uint64_t presentation, const std::vector<std::string>& names,
                                     const TagReader& reader = {});

    const std::shared_ptr<services::TavitForMacOAuth2Client>& authService() const { return authService_; }

  private:
    const std::shared_ptr<services::TavitForMacOAuth2Client> authService_;
    const Controller controller_;
};

}  // namespace tavit::addin::hostapi
