/*
 * Decides at launch between the main menu and the install flow, then serves the menu's actions:
 * the installation check, the uninstall flow, the onboarding presentation, support and logs. Each
 * step ends by passing a view to AppState, and the buttons in that view lead back into the flow
 * through weak references. The check asks the Full Disk Access coordinator first, then turns its
 * outcome into a view, a new access request or a switch to the install flow. Install and uninstall
 * flows share the childFlow_ slot and are created with permissionsGranted_, which turns true once
 * a check has read the installation state.
 */
#include "tavit/app/flows/StandardFlow.h"

#include <exception>

#include "tavit/app/ui/FixedActionButtons.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/app/utils/CheckInstallationError.h"
#include "tavit/common/logmeta/ErrorText.h"

namespace tavit::app::flows {

using shell::ActionButton;
using shell::AppButtonStyle;
using shell::AppState;
using utils::CheckInstallationError;
using utils::InstallationState;
using Buttons = ui::UiTexts::Buttons;
using Check = ui::UiTexts::Check;

namespace {

// Stands in for a quit action that was not supplied. It completes at once, so the quit button can
// be pressed and the app simply stays open.
platform::async::Task<void> stayOpenInStandardFlow() {
    co_return;
}

}  // namespace

// The flow has to be owned by a shared_ptr before any other method runs: start() calls
// shared_from_this() and the buttons call weak_from_this(). Creating it here guarantees that.
std::shared_ptr<StandardFlow> StandardFlow::make(gsl::not_null<std::shared_ptr<AppState>> appState,
                                                 shell::BuildInfo buildInfo, Dependencies dependencies,
                                                 Optional optional, platform::log::Logger log,
                                                 platform::log::Logger coordinatorLog) {
    return std::make_shared<StandardFlow>(ConstructionKey{}, appState, std::move(buildInfo),
                                          std::move(dependencies), std::move(optional), std::move(log),
                                          std::move(coordinatorLog));
}

// The coordinator is built from the members appState_ and deps_, because the dependencies
// parameter has been moved from by then. Members initialise in the order the class declares them,
// so both must stay declared before fullDiskAccessCoordinator_.
StandardFlow::StandardFlow(ConstructionKey, gsl::not_null<std::shared_ptr<AppState>> appState,
                           shell::BuildInfo buildInfo, Dependencies dependencies, Optional optional,
                           platform::log::Logger log, platform::log::Logger coordinatorLog)
    : log_(std::move(log)),
      appState_(appState),
      buildInfo_(std::move(buildInfo)),
      deps_(std::move(dependencies)),
      optional_(std::move(optional)),
      fullDiskAccessCoordinator_(
          FullDiskAccessCoordinator::make(appState_, deps_.fullDiskAccess, std::move(coordinatorLog))) {
    // Filling the empty callbacks here lets the rest of the flow call them without testing. With
    // no isAddinDisabled supplied, a check that finds the correct version ends on the finished
    // view.
    if (!optional_.isAddinDisabled)
        optional_.isAddinDisabled = [] { return false; };
    if (!optional_.quitApp)
        optional_.quitApp = stayOpenInStandardFlow;
}

// The weak pointer is taken by value, so the coroutine frame owns it and a button pressed after
// the flow has gone does nothing. Once locked, self lives in the frame and keeps the flow alive
// until the member's task completes, across its suspensions.
platform::async::Task<void> StandardFlow::runMember(std::weak_ptr<StandardFlow> flow,
                                                    platform::async::Task<void> (StandardFlow::*member)()) {
    if (auto self = flow.lock())
        co_await ((*self).*member)();
}

// Binds a member coroutine to a button. The action holds the flow weakly because the flow owns
// AppState and AppState receives the button; a strong pointer would close that circle and keep the
// flow alive through its own view.
ActionButton StandardFlow::button(const std::string& title, AppButtonStyle style,
                                  std::optional<std::string> loadingTitle,
                                  platform::async::Task<void> (StandardFlow::*member)()) {
    return ActionButton(title, style, std::move(loadingTitle),
                        [weak = weak_from_this(), member] { return runMember(weak, member); });
}

platform::async::Task<void> StandardFlow::goBack(std::weak_ptr<StandardFlow> flow) {
    if (auto self = flow.lock())
        self->showMainMenu();
    co_return;
}

platform::async::Task<void> StandardFlow::openHelp(std::weak_ptr<StandardFlow> flow) {
    if (auto self = flow.lock())
        self->openDisabledAddinHelp();
    co_return;
}

ActionButton StandardFlow::goBackButton() {
    return ActionButton(deps_.texts(Buttons::goBack), AppButtonStyle::secondary, std::nullopt,
                        [weak = weak_from_this()] { return goBack(weak); });
}

// Hands over the quit action itself instead of a weak call into the flow, so pressing the button
// needs no lock on the flow. The constructor has made sure that quitApp is set.
ActionButton StandardFlow::quitButton(const std::string& title) const {
    return ActionButton(title, AppButtonStyle::secondary, std::nullopt, optional_.quitApp);
}

// Closes what start() opened with start_transaction(). Without a crash reporter both calls are
// skipped, so the pair stays balanced.
void StandardFlow::finishCurrentSpan() const {
    if (optional_.crashReporter)
        optional_.crashReporter->finish_active_span();
}

platform::async::Task<void> StandardFlow::start() {
    // Holds the flow across the awaits below, since the child flow or a change of view may release
    // the other owners while start() is suspended.
    const std::shared_ptr<StandardFlow> keep = shared_from_this();
    if (optional_.crashReporter) {
        platform::crash::TransactionContext context;
        context.name = "StandardFlow";
        context.operation = "start()";
        optional_.crashReporter->start_transaction(std::move(context), true);
    }
    // The quick state is given only the marketing version, while the full check in
    // continueCheckInstallation() also passes the add-in's code identity. Every state other than
    // correctVersionInstalled leads to the install flow.
    const InstallationState state = deps_.quickInstallationState(buildInfo_.marketingVersion);
    if (state.kind() == InstallationState::Case::correctVersionInstalled) {
        showMainMenu();
    } else {
        log_.info("The add-in installation state is: " + state.description() +
                  ". Starting the install flow.");
        co_await startInstallFlow();
    }
    // Awaited after the first view is set, so the clean-up does not delay it. The result is
    // dropped because a failed clean-up must not change the start, and the span is finished
    // afterwards so that the clean-up's child span falls inside it.
    co_await cleanOldLogFiles();
    finishCurrentSpan();
}

void StandardFlow::showMainMenu() {
    std::vector<ActionButton> items;
    items.push_back(button(deps_.texts(Buttons::openOnboarding), AppButtonStyle::primary,
                           deps_.texts(Buttons::downloading), &StandardFlow::openOnboardingPresentation));
    items.push_back(button(deps_.texts(Buttons::checkInstallation), AppButtonStyle::secondary, std::nullopt,
                           &StandardFlow::checkInstallation));
    items.push_back(ui::FixedActionButtons::contactSupport(deps_.texts, deps_.tavitUtil));
    items.push_back(ui::FixedActionButtons::getLogs(deps_.texts, deps_.gatherLogsUtil));
    items.push_back(button(deps_.texts(Buttons::uninstall), AppButtonStyle::secondary, std::nullopt,
                           &StandardFlow::startUninstallFlow));
    appState_->setActiveView(AppState::Main{std::move(items)});
}

// When ensureAccess() returns false this task just ends. The check then goes on only if the
// coordinator calls onGranted, which arrives through resumeAfterAccess().
platform::async::Task<void> StandardFlow::checkInstallation() {
    if (fullDiskAccessCoordinator_->ensureAccess(fullDiskAccessConfiguration()))
        co_await continueCheckInstallation();
}

platform::async::Task<void> StandardFlow::continueCheckInstallation() {
    const std::shared_ptr<StandardFlow> keep = shared_from_this();
    // The wait text about Full Disk Access is shown until one check has read the state. Later
    // checks in the same flow leave the current view in place until they have a result.
    if (!permissionsGranted_)
        appState_->setActiveView(
            AppState::Wait{deps_.texts(Check::checkingTitle), deps_.texts(Check::fullDiskAccessWaitText)});

    // Keeps three results apart: an empty optional means that an exception was thrown, an outcome
    // with a value means that the state was read, and an outcome with an error is one of the
    // check's own failures.
    std::optional<utils::CheckOutcome> outcome;
    std::string unexpected;
    try {
        outcome =
            co_await deps_.checkInstallationState(buildInfo_.marketingVersion, buildInfo_.addinCodeIdentity);
    } catch (const std::exception& error) {
        // Not one of the check's own failures.
        unexpected = error.what();
    }
    if (!outcome) {
        common::logmeta::logWithError(log_, platform::log::Level::error,
                                      "Failed to check installation state.", unexpected);
        showCheckFailed("Failed to check installation state. ERROR: " + unexpected);
        co_return;
    }
    if (*outcome) {
        // The first star opens the optional, the second the outcome inside it. The pointer refers
        // into the local outcome and is valid only as long as that is.
        const InstallationState* state = &**outcome;
        // Set before the state is examined, because reading any state proves that access works. An
        // incompatible version therefore still passes true to makeInstallFlow() below.
        permissionsGranted_ = true;
        if (state->kind() == InstallationState::Case::correctVersionInstalled) {
            if (optional_.isAddinDisabled())
                showAddinDisabled();
            else
                showCheckFinished();
            co_return;
        }
        log_.info(
            "Switching from the standard flow to the install flow: The installed version of the add-in is "
            "not compatible with the app (" +
            state->description() + ").");
        co_await startInstallFlow();
        co_return;
    }

    const CheckInstallationError& error = outcome->error();
    const std::string message = std::string("Failed to check installation state: ") + error.what();
    switch (error.kind()) {
        // Access can be denied here although ensureAccess() let the check through. If the
        // coordinator says access is not required, asking for it would not help and an explanation
        // is shown; otherwise access is requested, and a grant runs the check again.
        case CheckInstallationError::Kind::permissionDeniedToPowerpointContainer: {
            log_.warning(message);
            const FullDiskAccessCoordinator::Configuration configuration = fullDiskAccessConfiguration();
            if (!fullDiskAccessCoordinator_->isRequired())
                showPermissionDenied();
            else
                fullDiskAccessCoordinator_->requestAccess(configuration);
            break;
        }
        case CheckInstallationError::Kind::powerpointNotInstalledOrNeverLaunched:
            log_.warning(message);
            showPowerPointNotInstalled(message);
            break;
        // These read failures share one view and are logged as errors, while the two cases above,
        // which the user can resolve, are logged as warnings.
        case CheckInstallationError::Kind::unableToReadDylibVersion:
        case CheckInstallationError::Kind::unableToReadPpamCodeIdentity:
        case CheckInstallationError::Kind::unableToReadWebExtension:
            log_.error(message);
            showCheckFailed(message);
            break;
    }
}

platform::async::Task<void> StandardFlow::resumeAfterAccess(std::weak_ptr<StandardFlow> flow) {
    if (auto self = flow.lock()) {
        self->log_.info("Full Disk Access became available. Resuming the installation check.");
        // Enters behind the ensureAccess() call in checkInstallation(), since the coordinator has
        // just reported the access as granted.
        co_await self->continueCheckInstallation();
    }
}

// Used both for the first ensureAccess() and for a request after a denied check, so both paths
// resume and cancel alike. The callbacks hold the flow weakly and do nothing once it has gone.
FullDiskAccessCoordinator::Configuration StandardFlow::fullDiskAccessConfiguration() {
    FullDiskAccessCoordinator::Configuration configuration;
    configuration.purpose = FullDiskAccessCoordinator::Purpose::installationCheck;
    configuration.presentationStyle = FullDiskAccessCoordinator::PresentationStyle::interactive;
    configuration.cancelButtonTitle = deps_.texts(Buttons::goBack);
    configuration.onAccessRequired = [] {};
    const std::weak_ptr<StandardFlow> weak = weak_from_this();
    configuration.onGranted = [weak] { return resumeAfterAccess(weak); };
    configuration.onCancel = [weak] {
        if (auto self = weak.lock()) {
            self->log_.info("The user left the Full Disk Access setup during the installation check.");
            self->showMainMenu();
        }
    };
    return configuration;
}

// Replaces whatever child was in the slot before. A factory that returns null is tolerated:
// nothing starts and the current view stays.
platform::async::Task<void> StandardFlow::startInstallFlow() {
    childFlow_ = deps_.makeInstallFlow(permissionsGranted_);
    // The child may be replaced while it starts; it stays alive until its start returns.
    const std::shared_ptr<shell::AppFlow> child = childFlow_;
    if (child)
        co_await child->start();
}

platform::async::Task<void> StandardFlow::startUninstallFlow() {
    childFlow_ = deps_.makeUninstallFlow(permissionsGranted_);
    // As in startInstallFlow(), the local copy keeps the child alive if childFlow_ is reassigned
    // during its start.
    const std::shared_ptr<shell::AppFlow> child = childFlow_;
    if (child)
        co_await child->start();
}

// On success the view is left as it was. On failure the details go both to the log and to an error
// view whose button returns to the main menu.
platform::async::Task<void> StandardFlow::openOnboardingPresentation() {
    const std::shared_ptr<StandardFlow> keep = shared_from_this();
    const auto opened = co_await deps_.openOnboardingPresentation();
    if (opened)
        co_return;
    const std::string error = opened.error().text();
    const std::string message = "Unable to download and open the onboarding presentation.";
    common::logmeta::logWithError(log_, platform::log::Level::error, message, error);
    appState_->setActiveView(AppState::Error{deps_.texts(Check::onboardingCannotBeOpenedTitle),
                                             deps_.texts(Check::onboardingCannotBeOpenedSuggestion),
                                             message + " ERROR: " + error, goBackButton()});
}

void StandardFlow::openDisabledAddinHelp() {
    deps_.tavitUtil->workspace().open_url(deps_.tavitUtil->disabledAddinHelpUrl());
}

// Takes the function by value so that the coroutine frame owns it, and the spawned task does not
// have to reach back into the flow for it.
platform::async::Task<int> StandardFlow::cleanLogs(platform::RequiredFunction<int(int)> clean) {
    co_return clean(kLogRetentionDays);
}

// Uses -1 as the mark of failure. A count of 0 or 7 deleted files finishes the span with "ok" and
// returns true; a cancelled task sets -1, which gives "internal_error" and false. Other exceptions
// pass through to start().
platform::async::Task<bool> StandardFlow::cleanOldLogFiles() {
    // Left default-constructed when there is no crash reporter, so that finish() below can be
    // called either way.
    platform::crash::Span span;
    if (optional_.crashReporter)
        span = optional_.crashReporter->active_span().start_child("cleanOldLogFiles()",
                                                                  "cleaning old log files");
    int deleted = 0;
    // A task of its own, so that the clean-up runs after whatever the start has queued on the main thread.
    auto handle = deps_.scope.spawn(deps_.main, cleanLogs(deps_.cleanOldLogFiles));
    try {
        deleted = co_await handle.result();
    } catch (const platform::async::TaskCancelled&) {
        deleted = -1;
    }
    span.finish(deleted == -1 ? "internal_error" : "ok");
    co_return deleted != -1;
}

void StandardFlow::showAddinDisabled() {
    appState_->setActiveView(AppState::Confirmation{
        deps_.texts(Check::disabledTitle), deps_.texts(Check::disabledText),
        ui::FixedActionButtons::learnMore(deps_.texts, [weak = weak_from_this()] { return openHelp(weak); }),
        quitButton(deps_.texts(Buttons::close))});
}

void StandardFlow::showCheckFinished() {
    appState_->setActiveView(AppState::Finished{deps_.texts(Check::finishedTitle),
                                                deps_.texts(Check::readyToUse), goBackButton()});
}

void StandardFlow::showPowerPointNotInstalled(const std::string& details) {
    appState_->setActiveView(AppState::Error{deps_.texts(Check::powerPointNotInstalledTitle),
                                             deps_.texts(Check::powerPointNotInstalledSuggestion), details,
                                             goBackButton()});
}

// Gets no button, unlike showPowerPointNotInstalled(), which offers the way back to the main menu.
void StandardFlow::showCheckFailed(const std::string& details) {
    appState_->setActiveView(AppState::Error{deps_.texts(Check::cannotBeCheckedTitle),
                                             deps_.texts(Check::cannotBeCheckedSuggestion), details,
                                             std::nullopt});
}

void StandardFlow::showPermissionDenied() {
    appState_->setActiveView(AppState::Info{deps_.texts(Check::permissionDeniedTitle),
                                            deps_.texts(Check::permissionDeniedText),
                                            quitButton(deps_.texts(Buttons::close))});
}

}  // namespace tavit::app::flows
