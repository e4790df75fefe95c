/*
 * Settles whether a run may touch data that macOS guards with Full Disk Access and, when it may
 * not, shows a screen and waits for the user. A flow calls ensureAccess with a configuration: true
 * means the flow goes on by itself, false means a screen is up and the run continues, if at all,
 * through the configuration's callbacks. The interactive request opens System Settings and starts
 * a polling task, which waits on the background executor and returns to the main one to call
 * onGranted. Buttons and that task hold the coordinator weakly and carry their own copy of the
 * configuration.
 */
#include "tavit/app/flows/FullDiskAccessCoordinator.h"
#include "tavit/common/logmeta/ErrorText.h"

#include <utility>
#include <vector>

#include "tavit/app/ui/UiTexts.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"

namespace tavit::app::flows {

namespace {

using shell::ActionButton;
using shell::AppButtonStyle;
using shell::AppState;

constexpr const char* kGuideImage = "fullDiskAccessGuide";
using FullDiskAccessTexts = ui::UiTexts::FullDiskAccess;
using Buttons = ui::UiTexts::Buttons;

struct PurposeTexts {
    std::string title;
    std::string text;
};

// There is no default label, so a compiler with switch warnings on can point out a purpose added
// later; uninstallation breaks out to the final return, which also gives every path a value.
PurposeTexts textsFor(FullDiskAccessCoordinator::Purpose purpose, const ui::Texts& texts) {
    switch (purpose) {
        case FullDiskAccessCoordinator::Purpose::installation:
            return {texts(FullDiskAccessTexts::installTitle), texts(FullDiskAccessTexts::installText)};
        case FullDiskAccessCoordinator::Purpose::installationCheck:
            return {texts(FullDiskAccessTexts::checkTitle), texts(FullDiskAccessTexts::checkText)};
        case FullDiskAccessCoordinator::Purpose::uninstallation:
            break;
    }
    return {texts(FullDiskAccessTexts::uninstallTitle), texts(FullDiskAccessTexts::uninstallText)};
}

}  // namespace

std::string_view FullDiskAccessCoordinator::describe(Purpose purpose) {
    switch (purpose) {
        case Purpose::installation:
            return "installation";
        case Purpose::installationCheck:
            return "installation check";
        case Purpose::uninstallation:
            break;
    }
    return "uninstallation";
}

// The workspace is captured by reference and has to outlive the environment and its copies, while
// systemInfo is copied into its function. permissionExists is false here, so a coordinator made
// with this environment unchanged answers isRequired with false and lets ensureAccess return true
// before any probe.
FullDiskAccessCoordinator::Environment FullDiskAccessCoordinator::Environment::standard(
    platform::async::Runtime& runtime, const platform::system::Locations& locations,
    const platform::system::SystemInfo& systemInfo, platform::workspace::Workspace& workspace,
    ui::Texts texts) {
    return Environment{
        .main = runtime.main(),
        .background = runtime.background(),
        .clock = runtime.clock(),
        .scope = runtime.scope(),
        .texts = std::move(texts),
        .homeDirectory = locations.home(),
        .permissionExists = false,
        .operatingSystemVersion = [systemInfo] { return systemInfo.os_version(); },
        .openUrl = [&workspace](const platform::url::Url& url) { return workspace.open_url(url); }};
}

std::shared_ptr<FullDiskAccessCoordinator> FullDiskAccessCoordinator::make(std::shared_ptr<AppState> appState,
                                                                           Environment environment,
                                                                           platform::log::Logger log) {
    return std::make_shared<FullDiskAccessCoordinator>(ConstructionKey(), std::move(appState),
                                                       std::move(environment), std::move(log));
}

FullDiskAccessCoordinator::FullDiskAccessCoordinator(ConstructionKey, std::shared_ptr<AppState> appState,
                                                     Environment environment, platform::log::Logger log)
    : appState_(std::move(appState)), log_(std::move(log)), environment_(std::move(environment)) {
    // A caller may leave this function empty; filling it once here lets isRequired and
    // ensureAccess call it without a check.
    if (!environment_.operatingSystemVersion)
        environment_.operatingSystemVersion = [] { return platform::system::SystemInfo().os_version(); };
}

FullDiskAccessProbeResult FullDiskAccessCoordinator::probe() const {
    const std::vector<std::string_view> identifiers(FullDiskAccessUtil::kProbeAppIdentifiers.begin(),
                                                    FullDiskAccessUtil::kProbeAppIdentifiers.end());
    return FullDiskAccessUtil::probeAndRegister(identifiers, environment_.homeDirectory,
                                                environment_.directoryReader, environment_.utilLog);
}

// Both conditions have to hold, and where the permission does not exist the version is not even
// asked. Nothing is probed, so true means that access can be requested here, not that it is
// lacking.
bool FullDiskAccessCoordinator::isRequired() const {
    return environment_.permissionExists &&
           environment_.operatingSystemVersion().major >= FullDiskAccessUtil::kRequiredMajorVersion;
}

// Returns true only when the caller may go on at once; onGranted is not called for that. On false,
// a screen has replaced the current one. A denied probe leads to a request, while a missing probe
// directory or a failed probe says nothing about the permission and leads to the screen that
// offers a new try (or only the cancel button in an informational run).
bool FullDiskAccessCoordinator::ensureAccess(const Configuration& configuration) {
    const std::string purpose(describe(configuration.purpose));
    if (!environment_.permissionExists) {
        log_.info("Full Disk Access does not exist on this system: the " + purpose + " goes on without it.");
        return true;
    }
    if (environment_.operatingSystemVersion().major < FullDiskAccessUtil::kRequiredMajorVersion) {
        log_.debug("Full Disk Access is not required for " + purpose + " on this macOS version.");
        return true;
    }
    const FullDiskAccessProbeResult result = probe();
    switch (result.kind) {
        case FullDiskAccessProbeResult::Kind::granted:
            log_.info("Full Disk Access is granted for " + purpose + ".");
            return true;
        case FullDiskAccessProbeResult::Kind::denied:
            requestAccess(configuration);
            return false;
        case FullDiskAccessProbeResult::Kind::noProbeDirectory:
            log_.warning("Unable to determine Full Disk Access because no probe directory exists.");
            showUnavailableState(configuration);
            return false;
        case FullDiskAccessProbeResult::Kind::failed:
            break;
    }
    common::logmeta::logWithError(
        log_, platform::log::Level::warning,
        "Unable to determine Full Disk Access because the probe failed unexpectedly.", result.errorText);
    showUnavailableState(configuration);
    return false;
}

void FullDiskAccessCoordinator::cancelMonitoring() {
    if (monitorTask_) {
        monitorTask_->cancel();
        monitorTask_.reset();
    }
}

ActionButton FullDiskAccessCoordinator::cancelButton(const Configuration& configuration) {
    return ActionButton(
        configuration.cancelButtonTitle, AppButtonStyle::secondary, std::nullopt,
        [weak = weak_from_this(), configuration] { return cancelAction(weak, configuration); });
}

void FullDiskAccessCoordinator::requestAccess(const Configuration& configuration) {
    cancelMonitoring();
    const std::string purpose(describe(configuration.purpose));
    const PurposeTexts texts = textsFor(configuration.purpose, environment_.texts);
    // An informational run gets a text and the cancel button only: onAccessRequired is not called,
    // System Settings stays closed and nothing polls, so granting access later does not resume it.
    if (configuration.presentationStyle == PresentationStyle::informational) {
        log_.warning("Full Disk Access is required but cannot be requested during " + purpose + ".");
        appState_->setActiveView(AppState::Info{texts.title, texts.text, cancelButton(configuration)});
        return;
    }
    // Runs before System Settings opens, so what the callback records is in place should the app
    // end while the user is there; the install flow sets its resume flag this way.
    if (configuration.onAccessRequired)
        configuration.onAccessRequired();
    log_.info("Full Disk Access is not granted. Pausing " + purpose + " for user action.");
    appState_->setActiveView(AppState::Guidance{
        texts.title, texts.text, kGuideImage, environment_.texts(FullDiskAccessTexts::imageLabel),
        ActionButton(
            environment_.texts(Buttons::openSystemSettings), AppButtonStyle::secondary, std::nullopt,
            [weak = weak_from_this(), configuration] { return openSettingsAction(weak, configuration); }),
        cancelButton(configuration)});
    // The guidance is on screen first, so when System Settings cannot be opened its button is
    // there for another attempt. Monitoring starts in either case, since the user can also reach
    // the setting without that button.
    openSystemSettings(configuration.purpose);
    startMonitoring(configuration);
}

void FullDiskAccessCoordinator::openSystemSettings(Purpose purpose) {
    const std::string text(describe(purpose));
    if (FullDiskAccessUtil::openSystemSettings(environment_.openUrl, environment_.utilLog))
        log_.info("Opened Full Disk Access in System Settings for " + text + ".");
    else
        log_.warning("System Settings could not be opened for " + text + ". The user can retry from Tavit.");
}

void FullDiskAccessCoordinator::startMonitoring(const Configuration& configuration) {
    cancelMonitoring();
    // The task gets a weak pointer and copies of the configuration and the environment, so its
    // background part does not read the coordinator's members. An invalid handle is not kept,
    // which leaves monitorTask_ empty after the cancellation above.
    platform::async::TaskHandle<void> task =
        environment_.scope.spawn(environment_.main, monitor(weak_from_this(), configuration, environment_));
    if (task.valid())
        monitorTask_ = std::move(task);
}

void FullDiskAccessCoordinator::showUnavailableState(const Configuration& configuration) {
    cancelMonitoring();
    if (configuration.presentationStyle == PresentationStyle::informational) {
        appState_->setActiveView(AppState::Info{environment_.texts(FullDiskAccessTexts::cannotBeCheckedTitle),
                                                environment_.texts(FullDiskAccessTexts::cannotBeCheckedText),
                                                cancelButton(configuration)});
        return;
    }
    appState_->setActiveView(AppState::Confirmation{
        environment_.texts(FullDiskAccessTexts::cannotBeCheckedTitle),
        environment_.texts(FullDiskAccessTexts::cannotBeCheckedText),
        ActionButton(environment_.texts(Buttons::tryAgain), AppButtonStyle::secondary, std::nullopt,
                     [weak = weak_from_this(), configuration] { return retryAction(weak, configuration); }),
        cancelButton(configuration)});
}

// Monitoring ends before onCancel runs: a grant noticed afterwards would otherwise resume a run
// that the user has just left.
void FullDiskAccessCoordinator::cancelRequest(const Configuration& configuration) {
    cancelMonitoring();
    log_.info("The user left Full Disk Access setup during " + std::string(describe(configuration.purpose)) +
              ".");
    if (configuration.onCancel)
        configuration.onCancel();
}

platform::async::Task<void> FullDiskAccessCoordinator::monitor(
    std::weak_ptr<FullDiskAccessCoordinator> coordinator, Configuration configuration,
    Environment environment) {
    try {
        co_await platform::async::switch_to(environment.background);
        TAVIT_CHECK_ON(environment.background);
        co_await FullDiskAccessUtil::waitForAccess(environment.clock, FullDiskAccessUtil::kPollInterval,
                                                   environment.homeDirectory, environment.directoryReader,
                                                   environment.utilLog);
    } catch (const platform::async::TaskCancelled&) {
        // A newer request or the user ended the wait.
        co_return;
    }
    // Back to the main executor before the weak pointer is locked, because from here on the code
    // changes the coordinator's members and may run the flow's callback.
    co_await platform::async::switch_to(environment.main);
    TAVIT_CHECK_ON(environment.main);
    const std::shared_ptr<FullDiskAccessCoordinator> self = coordinator.lock();
    if (!self)
        co_return;
    // Only the handle is dropped, without a cancel, because this coroutine is the task it names.
    // If it stayed, a cancelMonitoring call from the run resumed below would cancel that very run.
    self->monitorTask_.reset();
    self->log_.info("Full Disk Access became available. Resuming " +
                    std::string(describe(configuration.purpose)) + ".");
    if (configuration.onGranted)
        co_await configuration.onGranted();
}

platform::async::Task<void> FullDiskAccessCoordinator::cancelAction(
    std::weak_ptr<FullDiskAccessCoordinator> coordinator, Configuration configuration) {
    if (const auto self = coordinator.lock())
        self->cancelRequest(configuration);
    co_return;
}

platform::async::Task<void> FullDiskAccessCoordinator::openSettingsAction(
    std::weak_ptr<FullDiskAccessCoordinator> coordinator, Configuration configuration) {
    if (const auto self = coordinator.lock()) {
        self->openSystemSettings(configuration.purpose);
        // Starting again replaces a poll that is already running, so repeated presses leave one
        // task, not several.
        self->startMonitoring(configuration);
    }
    co_return;
}

// ensureAccess does not call onGranted when it returns true, so the retry does it here. If it
// returns false, it has already put up the next screen, and a denied answer has started the
// polling that can call onGranted later.
platform::async::Task<void> FullDiskAccessCoordinator::retryAction(
    std::weak_ptr<FullDiskAccessCoordinator> coordinator, Configuration configuration) {
    bool granted = false;
    if (const auto self = coordinator.lock()) {
        self->log_.info("Retrying the Full Disk Access check for " +
                        std::string(describe(configuration.purpose)) + ".");
        granted = self->ensureAccess(configuration);
    }
    if (granted && configuration.onGranted)
        co_await configuration.onGranted();
}

}  // namespace tavit::app::flows
