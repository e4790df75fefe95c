/*
 * Removes the add-in and then the app itself, after the user has confirmed. uninstall() runs the
 * whole sequence: PowerPoint must be closed, Full Disk Access available and the add-in
 * unregistered before anything is deleted. When one of these conditions fails, the run ends with a
 * view or a coordinator request, and a later event calls uninstall() again from the top instead of
 * resuming in the middle. The steps after unregistering only log their failures, so the run then
 * always reaches the finished view. Each step reports to a child span of the transaction that
 * uninstall() opens.
 */
#include "tavit/app/flows/UninstallFlow.h"

#include <system_error>

#include "tavit/app/shell/AppSettings.h"
#include "tavit/app/telemetry/TelemetryAppEvents.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/common/logmeta/ErrorText.h"
#include "tavit/common/officeregistry/OfficeRegistryError.h"
#include "tavit/common/officeregistry/SqlError.h"

namespace tavit::app::flows {

using common::officeregistry::OfficeRegistryError;
using shell::ActionButton;
using shell::AppButtonStyle;
using shell::AppState;
using UninstallTexts = ui::UiTexts::Uninstall;
using Buttons = ui::UiTexts::Buttons;

namespace {

// Default for a missing quit action: it completes at once and leaves the app open.
platform::async::Task<void> stayOpenAfterUninstall() {
    co_return;
}

}  // namespace

std::shared_ptr<UninstallFlow> UninstallFlow::make(
    gsl::not_null<std::shared_ptr<AppState>> appState,
    std::shared_ptr<common::telemetry::TelemetryClient> telemetry, bool permissionsGranted,
    Dependencies dependencies, Optional optional, platform::log::Logger log,
    platform::log::Logger coordinatorLog) {
    return std::make_shared<UninstallFlow>(ConstructionKey{}, appState, std::move(telemetry),
                                           permissionsGranted, std::move(dependencies), std::move(optional),
                                           std::move(log), std::move(coordinatorLog));
}

// The coordinator reads the members appState_ and deps_, not the moved-from parameters, so both
// must be declared before it in the class. An empty quitApp is replaced here, which lets the
// buttons and the cancel callback use it untested.
UninstallFlow::UninstallFlow(ConstructionKey, gsl::not_null<std::shared_ptr<AppState>> appState,
                             std::shared_ptr<common::telemetry::TelemetryClient> telemetry,
                             bool permissionsGranted, Dependencies dependencies, Optional optional,
                             platform::log::Logger log, platform::log::Logger coordinatorLog)
    : log_(std::move(log)),
      appState_(appState),
      telemetry_(std::move(telemetry)),
      permissionsGranted_(permissionsGranted),
      deps_(std::move(dependencies)),
      optional_(std::move(optional)),
      fullDiskAccessCoordinator_(
          FullDiskAccessCoordinator::make(appState_, deps_.fullDiskAccess, std::move(coordinatorLog))) {
    if (!optional_.quitApp)
        optional_.quitApp = stayOpenAfterUninstall;
}

ActionButton UninstallFlow::quitButton(const std::string& title) const {
    return ActionButton(title, AppButtonStyle::secondary, std::nullopt, optional_.quitApp);
}

// Shared by the confirmation button and the PowerPoint watch. Both hold the flow weakly, so a
// press or a callback that comes after the flow has gone has no effect.
platform::async::Task<void> UninstallFlow::uninstallAction(std::weak_ptr<UninstallFlow> flow) {
    if (auto self = flow.lock())
        co_await self->uninstall();
}

// A grant restarts the whole sequence, so PowerPoint is checked again: the user may have opened it
// while setting up the access.
platform::async::Task<void> UninstallFlow::resumeAfterAccess(std::weak_ptr<UninstallFlow> flow) {
    if (auto self = flow.lock()) {
        self->log_.info("Full Disk Access became available. Resuming uninstallation.");
        co_await self->uninstall();
    }
}

// Only asks for confirmation. Nothing is removed until the button runs uninstallAction().
platform::async::Task<void> UninstallFlow::start() {
    appState_->setActiveView(AppState::Confirmation{
        deps_.texts(UninstallTexts::confirmationTitle), std::nullopt,
        ActionButton(deps_.texts(Buttons::uninstall), AppButtonStyle::secondary, std::nullopt,
                     [weak = weak_from_this()] { return uninstallAction(weak); }),
        quitButton(deps_.texts(Buttons::close))});
    co_return;
}

// Without a crash reporter this returns an empty span, so the steps can call finish()
// unconditionally. With one, the span hangs under the active span, which is why uninstall() starts
// its transaction before the first step.
platform::crash::Span UninstallFlow::startStep(const char* operation, const char* description) const {
    if (!optional_.crashReporter)
        return {};
    return optional_.crashReporter->active_span().start_child(operation, description);
}

void UninstallFlow::finishCurrentSpan() const {
    if (optional_.crashReporter)
        optional_.crashReporter->finish_active_span();
}

// May run several times in one flow, started by the confirmation, the PowerPoint watch or an
// access grant. Steps already done have to be harmless when repeated; an add-in that is no longer
// registered, for example, counts as success in unregisterAddin().
platform::async::Task<void> UninstallFlow::uninstall() {
    // The steps may drop the last other reference (a restart replaces the screen that held it).
    const std::shared_ptr<UninstallFlow> keep = shared_from_this();
    // Each run opens its own transaction, so every return below has to call finishCurrentSpan()
    // first, and a new early exit must do the same.
    if (optional_.crashReporter) {
        platform::crash::TransactionContext context;
        context.name = "UninstallFlow";
        context.operation = "uninstall()";
        optional_.crashReporter->start_transaction(std::move(context), true);
    }
    appState_->setActiveView(AppState::Wait{deps_.texts(UninstallTexts::uninstallingTitle),
                                            deps_.texts(UninstallTexts::pleaseWait)});

    // The check has already replaced the wait view with its own and started a watch when it
    // returns false, so only the log entry and the span are left to do here.
    if (!checkPowerPointIsNotRunning()) {
        log_.warning("Unable to continue the uninstall flow: PowerPoint is running.");
        finishCurrentSpan();
        co_return;
    }
    // On false this run ends. The coordinator's onGranted callback starts a new one, and its
    // onCancel callback quits the app.
    if (!fullDiskAccessCoordinator_->ensureAccess(fullDiskAccessConfiguration())) {
        log_.warning("Unable to continue the uninstall flow: Full Disk Access is not available.");
        finishCurrentSpan();
        co_return;
    }
    // Changes the wait text just before the registry file is accessed. A flow created with
    // permissionsGranted set keeps the general text.
    if (!permissionsGranted_) {
        appState_->setActiveView(AppState::Wait{deps_.texts(UninstallTexts::uninstallingTitle),
                                                deps_.texts(UninstallTexts::fullDiskAccessWaitText)});
    }
    // Named first: gcc 12 loses the awaited task when the co_await sits inside the negation.
    const bool unregistered = co_await unregisterAddin();
    if (!unregistered) {
        log_.warning("Unable to continue the uninstall flow: Failed to unregister the add-in.");
        finishCurrentSpan();
        co_return;
    }
    // Deleting starts only after unregistering has succeeded, so a failed run leaves the add-in
    // files, the stored version and the app in place for another try. The results of these three
    // steps are ignored, and the app goes last because it is what runs the others.
    deleteAddinFolder();
    removeInstalledVersionToAppUserDefaults();
    moveAppToTrash();

    appState_->setActiveView(AppState::Finished{deps_.texts(UninstallTexts::uninstalledTitle),
                                                deps_.texts(UninstallTexts::uninstalledText),
                                                quitButton(deps_.texts(Buttons::close))});
    // Recorded only when the sequence has run to its end; runs that stop early leave no uninstall
    // event. The client may be null.
    if (telemetry_)
        telemetry_->record(telemetry::TelemetryAppEvents::Uninstalled());
    finishCurrentSpan();
}

bool UninstallFlow::checkPowerPointIsNotRunning() {
    const platform::crash::Span span =
        startStep("checkPowerPointIsNotRunning()", "checking if PowerPoint is not running");
    if (!deps_.isPowerPointRunning()) {
        span.finish();
        return true;
    }
    // A repeated run may find PowerPoint open again. The old watch is stopped before it is
    // replaced, so that two watches cannot both start uninstall().
    if (powerPointWatch_)
        powerPointWatch_->stop();
    PowerPointWatch::Environment environment{.main = deps_.main,
                                             .scope = deps_.scope,
                                             .clock = deps_.clock,
                                             .isPowerPointRunning = deps_.isPowerPointRunning,
                                             .closePowerPoint = deps_.closePowerPoint};
    // The callback goes back through uninstallAction(), so the check for a running PowerPoint is
    // made afresh before any other step.
    powerPointWatch_ = PowerPointWatch::start(std::move(environment),
                                              [weak = weak_from_this()] { return uninstallAction(weak); });
    appState_->setActiveView(AppState::Info{
        deps_.texts(UninstallTexts::powerPointRunningTitle),
        deps_.texts(UninstallTexts::powerPointRunningText),
        ActionButton(deps_.texts(Buttons::closePowerPoint), AppButtonStyle::secondary, std::nullopt,
                     [watch = powerPointWatch_] { return PowerPointWatch::closePowerPoint(watch); })});
    log_.warning("PowerPoint is running.");
    span.finish("aborted");
    return false;
}

// Returns true when the add-in is not registered any more, whether this call removed it or it was
// missing before. On false a view has been set or access requested, so the caller must not show
// one of its own. Exceptions other than the two types caught here pass through to uninstall()'s
// caller.
platform::async::Task<bool> UninstallFlow::unregisterAddin() {
    const platform::crash::Span span = startStep("unregisterAddin()", "unregistering the add-in");
    std::string failure;
    try {
        deps_.unregisterAddin();
        span.finish();
        co_return true;
    } catch (const OfficeRegistryError& error) {
        if (error.kind() == OfficeRegistryError::Kind::hkcuNodeNotFound) {
            // Removed by hand or by an earlier run that stopped later on: the goal is reached already.
            log_.info("The add-in is not registered in the Office registry file; nothing to unregister.");
            span.finish();
            co_return true;
        }
        // Handled apart from the other failures because the user can resolve it:
        // showPermissionDenied() can lead to an access request instead of the error view.
        if (error.kind() == OfficeRegistryError::Kind::permissionDenied) {
            log_.warning(
                "Permission denied while trying to unregister the add-in from the Office registry file.");
            showPermissionDenied();
            span.finish("permission_denied");
            co_return false;
        }
        // Other registry errors leave the try block with their text and meet the SQL errors below,
        // so both kinds share one log entry, one error view and one span status.
        failure = error.what();
    } catch (const common::officeregistry::SqlError& error) {
        failure = error.what();
    }
    common::logmeta::logWithError(log_, platform::log::Level::warning, "Unable to unregister the add-in.",
                                  failure);
    showUninstallFailed("Unable to unregister the add-in. ERROR: " + failure);
    span.finish("internal_error");
    co_return false;
}

// If the coordinator says access is not required, requesting it could not cure the denial, so an
// explanation with a close button is shown. Otherwise a grant comes back through
// resumeAfterAccess() and repeats the uninstallation.
void UninstallFlow::showPermissionDenied() {
    const FullDiskAccessCoordinator::Configuration configuration = fullDiskAccessConfiguration();
    if (!fullDiskAccessCoordinator_->isRequired()) {
        appState_->setActiveView(AppState::Info{deps_.texts(UninstallTexts::permissionDeniedTitle),
                                                deps_.texts(UninstallTexts::permissionDeniedText),
                                                quitButton(deps_.texts(Buttons::close))});
        return;
    }
    fullDiskAccessCoordinator_->requestAccess(configuration);
}

void UninstallFlow::showUninstallFailed(const std::string& details) {
    appState_->setActiveView(AppState::Error{deps_.texts(UninstallTexts::cannotBeUninstalledTitle),
                                             deps_.texts(UninstallTexts::cannotBeUninstalledSuggestion),
                                             details, std::nullopt});
}

// Treats both removals as best effort: a missing folder or a failed removal is logged, the staged
// update is still tried, and the result is true on every path.
bool UninstallFlow::deleteAddinFolder() {
    const platform::crash::Span span = startStep("deleteAddinFolder()", "deleting add-in folder");
    platform::files::FileManager& files = deps_.fileManager;
    const std::string folder = deps_.addinFolder.string();
    if (!files.item_exists(deps_.addinFolder)) {
        log_.error("Unable to delete the add-in folder: Error: The folder at " + folder + " doesn't exist.");
    } else {
        log_.info("Deleting the add-in folder at " + folder + ".");
        if (const platform::files::FileResult<void> removed = files.remove_item(deps_.addinFolder);
            !removed) {
            common::logmeta::logWithError(log_, platform::log::Level::error,
                                          "Unable to delete the add-in folder.", removed.error().text());
        }
    }
    // An update the library downloaded and had not installed yet goes with it: no later installation of the
    // add-in finds it.
    if (files.item_exists(deps_.stagedAddinUpdate)) {
        log_.info("Deleting the add-in's staged update at " + deps_.stagedAddinUpdate.string() + ".");
        if (const platform::files::FileResult<void> removed = files.remove_item(deps_.stagedAddinUpdate);
            !removed) {
            common::logmeta::logWithError(log_, platform::log::Level::error,
                                          "Unable to delete the add-in's staged update.",
                                          removed.error().text());
        }
    }
    span.finish();
    return true;
}

// Drops the stored version so that the settings do not go on naming an add-in whose files the
// previous step has deleted.
bool UninstallFlow::removeInstalledVersionToAppUserDefaults() {
    const platform::crash::Span span =
        startStep("removeInstalledVersionToAppUserDefaults()",
                  "removing the uninstalled version from the application user’s defaults database.");
    deps_.settings.remove(shell::kInstalledPowerpointAddinMarketingVersionKey);
    span.finish();
    return true;
}

// Moves the bundle to the trash instead of deleting it, so the user can still get it back. A
// failure is only logged, because the add-in is gone by now and the uninstallation counts as done.
bool UninstallFlow::moveAppToTrash() {
    const platform::crash::Span span = startStep("moveAppToTrash()", "moving application to trash");
    platform::files::FileManager& files = deps_.fileManager;
    if (const platform::files::FileResult<std::filesystem::path> trashed = files.trash_item(deps_.appBundle);
        !trashed) {
        common::logmeta::logWithError(log_, platform::log::Level::error,
                                      "Unable to trash " + deps_.appBundle.string() + ".",
                                      trashed.error().text());
    }
    span.finish();
    return true;
}

// Serves both the access check before unregistering and the request after a denied one. Its cancel
// button closes the app, as there is no menu in this flow to return to.
FullDiskAccessCoordinator::Configuration UninstallFlow::fullDiskAccessConfiguration() {
    FullDiskAccessCoordinator::Configuration configuration;
    configuration.purpose = FullDiskAccessCoordinator::Purpose::uninstallation;
    configuration.presentationStyle = FullDiskAccessCoordinator::PresentationStyle::interactive;
    configuration.cancelButtonTitle = deps_.texts(Buttons::close);
    configuration.onAccessRequired = [] {};
    const std::weak_ptr<UninstallFlow> weak = weak_from_this();
    configuration.onGranted = [weak] { return resumeAfterAccess(weak); };
    // Captured apart from the flow: the app quits on cancel even when the flow is gone.
    configuration.onCancel = [weak, quit = optional_.quitApp, main = &deps_.main, scope = &deps_.scope] {
        if (auto self = weak.lock())
            self->log_.info("The user closed the Full Disk Access setup during uninstallation.");
        // quit() yields a task, and this callback is not a coroutine that could await it, so the
        // task is handed to the scope to run on the main executor.
        scope->spawn(*main, quit());
    };
    return configuration;
}

}  // namespace tavit::app::flows
