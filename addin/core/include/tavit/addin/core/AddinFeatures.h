// The parts of the controller a process may lack, one per feature. A feature is wholly there or wholly
// absent: its members are all required (owners are never null, functions never empty), the composition
// root builds each with a function of its own, and the controller asks once per feature whether it has
// it. What each absence means is said beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <gsl/pointers>

#include "tavit/addin/core/MessageBar.h"
#include "tavit/addin/core/PresentationPlayer.h"
#include "tavit/addin/core/PresentationWalls.h"
#include "tavit/addin/core/PresenterControlBar.h"
#include "tavit/addin/core/RequiredFunction.h"
#include "tavit/addin/core/SlideShowWindowReference.h"
#include "tavit/addin/core/UpdateAlerts.h"
#include "tavit/addin/imagescache/ImagesCacheInterface.h"
#include "tavit/addin/models/HostPresentation.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/addin/services/TavitOAuth2Context.h"
#include "tavit/addin/updates/AddinUpdateRestartCoordinator.h"
#include "tavit/automation/Automation.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/http/IoThread.h"
#include "tavit/url/Url.h"
#include "tavit/view/View.h"

namespace tavit::addin::oauth2 {
class OAuth2Actor;
}

namespace tavit::addin::panes {
struct TaskPaneServices;
}

namespace tavit::addin::core {

// What the walls of a starting show are made from.
struct WallManagerSetup {
    // The presentation's full name.
    std::string presentationId;
    std::shared_ptr<platform::view::View> slideShowView;
    // Slide width ÷ slide height.
    float aspectRatio = 0;
    platform::url::Url wallUrl;
    bool presenterWallEnabled = false;
    // For the wall's host API delegate: the native presentation id, the sign-in client and the player,
    // which is none until the controller has made it and once it is gone.
    std::uint64_t nativePresentationId = 0;
    std::shared_ptr<services::TavitForMacOAuth2Client> oAuth2;
    std::function<std::shared_ptr<PresentationPlayer>()> player;
    // Where the walls register their coordinators when made and drop them at cleanup.
    WallCoordinators* wallCoordinator = nullptr;
};

// A starting show's window, retained for the show's life, and the id of the slide it showed at the start.
struct RetainedShowWindow {
    std::shared_ptr<SlideShowWindowReference> slideShowWindow;
    std::int32_t currentSlideId = 0;
};

// Where the interaction pictures are cached and fetched from.
struct ImagesCacheSettings {
    std::filesystem::path interactionImagesRoot;
    std::filesystem::path presenterViewImagesRoot;
    // Origin of the service's asset host.
    std::string placeholderInteractionImageHost;
    std::string placeholderInteractionImagePathPrefix;

    // The caches inside the add-in folder, fed from the asset host's origin.
    static ImagesCacheSettings inAddinFolder(const std::filesystem::path& addinFolder, std::string assetHost);
};

// What the crash reporter knows of the previous run.
struct CrashFlags {
    // The previous run crashed while the crash reporter was starting.
    bool sdkCrashedOnStart = false;
    bool crashedLastRun = false;
};

// The sign-in client, and with it telemetry, feature flags, presentation contexts and sidebars. Absent: a
// controller that never talks to the service.
struct SignInFeature {
    static constexpr std::string_view kName = "sign-in";
    // Where every sign-in client is touched.
    oauth2::OAuth2Actor& actor;
    // The HTTP thread of the API clients (telemetry, feature flags, presentation contexts).
    platform::http::IoThread& io;
    services::TavitOAuth2Context context;
};

// Breadcrumbs of the slide shows and the previous run's crash flags. Absent: no breadcrumb, neither flag.
struct CrashReportingFeature {
    static constexpr std::string_view kName = "crash reporting";
    gsl::not_null<std::shared_ptr<platform::crash::CrashReporter>> reporter;
    RequiredFunction<CrashFlags()> crashFlags;
};

// The update bar in the document windows and the restart's alerts. Absent: nothing shows.
struct UpdatePromptsFeature {
    static constexpr std::string_view kName = "update prompts";
    gsl::not_null<std::shared_ptr<MessageBar>> messageBar;
    gsl::not_null<std::shared_ptr<UpdateAlerts>> alerts;
};

// PowerPoint's documents as the native bridge, which sits above this layer, reads and opens them. Absent:
// no presentation holds data of the add-in, and the update restart lists and reopens none.
struct DocumentsFeature {
    static constexpr std::string_view kName = "documents";
    // A presentation's data without its slides, for its context's event link.
    RequiredFunction<std::optional<models::HostPresentation>(const models::PresentationId&)> presentationData;
    RequiredFunction<std::optional<std::string>()> openPresentationPaths;
    RequiredFunction<bool(const std::string&)> openPresentation;
};

// The walls of a running show: the show read, retained and stepped through the native bridge. Absent: no
// show gets a wall.
struct SlideShowsFeature {
    static constexpr std::string_view kName = "slide shows";
    RequiredFunction<std::optional<models::HostPresentation>(IUnknown* slideShowWindow)>
        slideShowPresentationData;
    // Reads the slide on screen and only then retains the window; none, and nothing retained, when the
    // slide cannot be read.
    RequiredFunction<std::optional<RetainedShowWindow>(IUnknown* slideShowWindow)> retainSlideShowWindow;
    RequiredFunction<void(const SlideShowWindowReference&)> navigateSlideShowNext;
    RequiredFunction<void(const SlideShowWindowReference&)> navigateSlideShowPrevious;
    RequiredFunction<std::shared_ptr<PresentationWalls>(WallManagerSetup)> makeWallManager;
    // The number of screens attached, for the show's telemetry.
    RequiredFunction<std::int64_t()> screenCount;
};

// The control bar of the presenter view. Absent: no bar.
struct PresenterControlBarFeature {
    static constexpr std::string_view kName = "presenter control bar";
    gsl::not_null<std::shared_ptr<ControlBarHost>> host;
};

// What the sidebars are made with: their web views, models and host-API delegates. Absent: the panes show
// empty hosting views.
struct SidebarsFeature {
    static constexpr std::string_view kName = "sidebars";
    gsl::not_null<std::shared_ptr<const panes::TaskPaneServices>> taskPanes;
};

// The interaction pictures' cache; making it does no file or network work. Absent: no cache.
struct ImagesCacheFeature {
    static constexpr std::string_view kName = "images cache";
    RequiredFunction<std::shared_ptr<imagescache::ImagesCacheInterface>(const ImagesCacheSettings&)> make;
};

// One optional slot per feature type, reached by type; forEach visits every slot, so that a check over all
// features needs no list of its own.
template <typename... Feature>
class FeatureSet {
  public:
    template <typename F>
    std::optional<F>& get() {
        return std::get<std::optional<F>>(features_);
    }
    template <typename F>
    const std::optional<F>& get() const {
        return std::get<std::optional<F>>(features_);
    }
    // The feature, or null when it is absent.
    template <typename F>
    const F* find() const {
        const std::optional<F>& feature = get<F>();
        return feature ? &*feature : nullptr;
    }
    // `visit(name, present)` for each feature, in the order of the set.
    template <typename Visit>
    void forEach(Visit&& visit) const {
        std::apply(
            [&](const auto&... feature) {
                (visit(std::remove_cvref_t<decltype(feature)>::value_type::kName, feature.has_value()), ...);
            },
            features_);
    }

  private:
    std::tuple<std::optional<Feature>...> features_;
};

using AddinFeatures =
    FeatureSet<SignInFeature, CrashReportingFeature, UpdatePromptsFeature, DocumentsFeature,
               SlideShowsFeature, PresenterControlBarFeature, SidebarsFeature, ImagesCacheFeature>;

}  // namespace tavit::addin::core
