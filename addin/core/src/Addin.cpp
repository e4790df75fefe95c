// The controller's construction: the services it owns (the updater and what it stages, installs and
// stores with) made from the process's required parts, and the stated absences resolved once.
#include "tavit/addin/core/Addin.h"

#include <cmath>
#include <stdexcept>

#include "tavit/addin/core/AddinServiceEndpoints.h"
#include "tavit/addin/core/PresentationContextManager.h"
#include "tavit/addin/panes/TaskPaneManager.h"
#include "tavit/common/officeregistry/OfficeRegistry.h"

namespace tavit::addin::core {

// Places both caches directly below the add-in folder, in two sibling directories, so that neither
// writes among the other's files. This only joins paths: nothing is created or checked on disk.
ImagesCacheSettings ImagesCacheSettings::inAddinFolder(const std::filesystem::path& addinFolder,
                                                       std::string assetHost) {
    return ImagesCacheSettings{addinFolder / "interaction-types-cache", addinFolder / "presenter-view-cache",
                               std::move(assetHost), kInteractionImagePathPrefix};
}

namespace {

common::environment::Bundle mainBundleOf(const Addin::Required& required) {
    return required.mainBundle;
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here. That
// order must keep required_ ahead of the members that read it, and initializer_ after the three
// copied out of `initializer` but before urlHelper_, which reads the branches from the moved-to
// member. A clock, signature check or computer id function left empty gets its real counterpart
// here, so later calls need no test for empty.
Addin::Addin(config::AddinInitializer initializer, Required required, Optional optional,
             const views::PowerPointViewUtils& views)
    : required_(std::move(required)),
      features_(std::move(optional.features)),
      now_(optional.now ? std::move(optional.now) : [] { return std::chrono::system_clock::now(); }),
      defaults_(optional.defaults.value_or(platform::settings::UserDefaults::standard())),
      validateCodeSignature_(
          optional.validateCodeSignature
              ? std::move(optional.validateCodeSignature)
              : [](const std::filesystem::path&
                       library) { return updates::validateAddinLibraryCodeSignature(library); }),
      registeredComputerId_(
          optional.registeredComputerId
              ? std::move(optional.registeredComputerId)
              : [] { return common::officeregistry::OfficeRegistry().getRegisteredComputerId(); }),
      logsRoot_(std::move(optional.logsRoot)),
      launchRelaunchHelper_(std::move(optional.launchRelaunchHelper)),
      terminateApplications_(std::move(optional.terminateApplications)),
      views_(views),
      log_("Addin"),
      envConfig_(initializer.envConfig),
      instanceId_(initializer.instanceId),
      buildInfo_(initializer.buildInfo),
      powerpointBuildInfo_(mainBundleOf(required_)),
      osVersion_(required_.systemInfo.os_version()),
      initializer_(std::move(initializer)),
      urlHelper_(envConfig_, instanceId_, buildInfo_, initializer_.branches, required_.endpoints.sidebar,
                 required_.endpoints.wall) {
    // The starting mark of the load time. onConnection subtracts it from a later reading of the
    // same clock, so the construction of the updater below counts as loading too.
    loadingStarted_ = required_.absoluteTime();

    // Set before makeImagesCache, which reads this member rather than taking the settings as an
    // argument.
    imagesCacheSettings_ =
        ImagesCacheSettings::inAddinFolder(required_.addinFolder, required_.endpoints.web.productionAssets);
    interactionImagesCache_ = makeImagesCache();

    // Must be filled before makeUpdater, which hands the headers to the stager.
    tavitHttpHeaders_ = core::tavitHttpHeaders(buildInfo_, instanceId_);

    makeUpdater(std::move(optional.webExtension));
    self_ = std::make_shared<Addin*>(this);
}

// Null when the images cache feature is absent; onConnection tests for that before it starts a
// cache update.
std::shared_ptr<imagescache::ImagesCacheInterface> Addin::makeImagesCache() const {
    const ImagesCacheFeature* cache = features_.find<ImagesCacheFeature>();
    return cache ? cache->make(imagesCacheSettings_) : nullptr;
}

void Addin::makeUpdater(std::optional<updates::LibraryWebExtension> webExtension) {
    updates::AddinUpdateStager::Environment stagerEnvironment{.background = required_.pool};
    updateStager_ = std::make_shared<updates::AddinUpdateStager>(
        platform::log::Logger("AddinUpdateStager"),
        *platform::url::Url::parse(addinServiceUrl(envConfig_, required_.endpoints)),
        buildInfo_.projectVersion, buildInfo_.addinCodeIdentity, tavitHttpHeaders_,
        required_.updatePaths.stagedDirectory, required_.session, validateCodeSignature_,
        std::move(stagerEnvironment));
    // Gets the same paths and the same signature check as the stager, so what one stages the other
    // judges by the same rule.
    updateInstaller_ = std::make_shared<updates::AddinUpdateInstaller>(
        platform::log::Logger("AddinUpdateInstaller"), buildInfo_.projectVersion,
        buildInfo_.addinCodeIdentity, required_.updatePaths, validateCodeSignature_, std::move(webExtension));
    // An installation that PowerPoint's end interrupted is finished or undone, and the extension installed
    // beside this library is checked to be its own, before anything loads it (in a web view's process).
    webViewsAllowed_ = updateInstaller_->startWithOnePair();
    updatePostponementStore_ = std::make_shared<updates::UserDefaultsAddinUpdatePostponementStore>(defaults_);
    updateTelemetrySessionStore_ =
        std::make_shared<updates::UserDefaultsAddinUpdateTelemetrySessionStore>(defaults_);

    // Joins the two versions with a dot: marketing version "1.4" and project version 250 give
    // "1.4.250". The updater gets the bare number as well, as currentBuild.
    const std::string version = buildInfo_.marketingVersion + "." + std::to_string(buildInfo_.projectVersion);
    // The preferences are a function, not a value: each call builds them anew over a captured copy
    // of defaults_, without reaching back into this object.
    updater_ = std::make_shared<updates::AddinUpdater>(updates::AddinUpdater::Required{
        .pool = required_.pool,
        .log = platform::log::Logger("AddinUpdater"),
        .appcastURL = *platform::url::Url::parse(appcastUrl(envConfig_, required_.endpoints)),
        .currentBuild = buildInfo_.projectVersion,
        .currentVersion = version,
        .currentPowerPointVersion = powerpointBuildInfo_.version,
        .preferences = [defaults = defaults_] { return updates::TavitUpdaterPreferences(defaults); },
        .paths = required_.updatePaths,
        .session = required_.session,
        .stager = updateStager_,
        .postponementStore = updatePostponementStore_,
        .now = now_,
        .telemetrySessionStore = updateTelemetrySessionStore_});
}

// Answers from the result makeUpdater stored and does not look at the disk again. `what` is set
// into the sentence after "Not opening the", so it should be a noun without an article.
bool Addin::mayOpenWebViews(const char* what) const {
    // The error was told once, at the start; each view refused is a warning.
    if (!webViewsAllowed_)
        log_.warning(std::string("Not opening the ") + what +
                     ": the web extension beside the add-in library may be of another build. Repairing the "
                     "add-in with the Tavit app mends it.");
    return webViewsAllowed_;
}

Addin::~Addin() {
    // Goes first, so that alive() returns null to callbacks that run while the players are torn
    // down. The players are then cleared here, not left to member destruction, because their walls
    // still need the coordinator map.
    self_.reset();
    // The players' walls drop their coordinators from the map as they go.
    players_.clear();
}

std::chrono::system_clock::time_point Addin::now() const {
    return now_();
}

platform::async::TaskHandle<void> Addin::spawnOnMain(platform::async::Task<void> task) {
    return required_.scope.spawn(required_.main, std::move(task));
}

// Spreads computers over seven groups, 0 to 6; the same id gives the same group each time, and an
// empty id gives 0. "AB" (65, 66) goes 65 % 7 = 2, then (2 * 31 + 66) % 7 = 2, while "BA" gives 4.
// Taking the remainder at each step keeps the sum small, and the unsigned cast keeps bytes above
// 127 from making it negative.
std::int64_t Addin::phasedUpdateGroup(std::string_view computerId) {
    std::int64_t group = 0;
    for (const char byte : computerId)
        group = (group * 31 + static_cast<unsigned char>(byte)) % 7;
    return group;
}

// 1234.5 becomes "1235.0" and 0.4 becomes "0.0". The value must be finite and fit a long long.
std::string Addin::loadTimeText(double elapsedMilliseconds) {
    // std::round rounds halves away from zero; the text keeps one fractional digit, always zero.
    const double rounded = std::round(elapsedMilliseconds);
    return std::to_string(static_cast<long long>(rounded)) + ".0";
}

// The shared pointer owns only the cell that holds the address, not the Addin, so locking it does
// not prolong the Addin's life. Use the result at once and ask again after a suspension.
Addin* Addin::alive(const Weak& weak) {
    const std::shared_ptr<Addin*> self = weak.lock();
    return self ? *self : nullptr;
}

}  // namespace tavit::addin::core
