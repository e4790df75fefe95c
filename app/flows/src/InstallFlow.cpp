/*
 * Puts the add-in in place and registers it with Office, from the Full Disk Access check to the
 * final screen. start obtains access, continueInstallation looks at what is installed and either
 * runs install or asks the user first, and install takes its steps in a fixed order up to the
 * first that returns false. Such a step has already put its own screen up, and a later run begins
 * again at the first step. The state found by the check is kept for finish, which words the result
 * by it. Buttons and callbacks hold the flow weakly.
 */
#include "tavit/app/flows/InstallFlow.h"

#include <system_error>
#include <utility>

#include "tavit/app/telemetry/TelemetryAppEvents.h"
#include "tavit/app/ui/UiTexts.h"
#include "tavit/app/utils/AddinUpdateLeftovers.h"
#include "tavit/app/utils/CheckInstallationError.h"
#include "tavit/app/utils/FullDiskAccessUtil.h"
#include "tavit/common/logmeta/ErrorText.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/common/officeregistry/OfficeRegistryError.h"
#include "tavit/common/officeregistry/SqlError.h"
#include "tavit/result/Result.h"

namespace tavit::app::flows {

namespace fs = std::filesystem;
using platform::fail;
using shell::ActionButton;
using shell::AppButtonStyle;
using shell::AppState;
using utils::CheckInstallationError;
using utils::FullDiskAccessUtil;
using utils::InstallationState;
using utils::PowerPointUtilError;
using InstallTexts = ui::UiTexts::Install;
using Buttons = ui::UiTexts::Buttons;

// Why an installation step failed: the text its log line and error view carry, and what the flow tells
// apart (no network; a refusal of the system, which Full Disk Access may lift; the service's answer).
struct InstallFlow::StepFailure {
    std::string text;
    bool permissionDenied = false;
    bool offline = false;
    std::optional<std::string> answer = std::nullopt;

    static StepFailure of(const std::system_error& error) {
        return {error.what(), FullDiskAccessUtil::isPermissionError(error.code())};
    }
    static StepFailure of(const platform::files::FileError& error) {
        return {error.text(), FullDiskAccessUtil::isPermissionError(error.code())};
    }
    // The file error counts only when the failure is of the file kind, so a network failure is not
    // taken for a refusal by the system.
    static StepFailure of(const services::GlobalApiError& error) {
        return {error.text,
                error.kind == services::GlobalApiError::Kind::file &&
                    FullDiskAccessUtil::isPermissionError(error.fileError),
                error.offline(), error.answer};
    }
};

namespace {

using StepOutcome = platform::Result<void, InstallFlow::StepFailure>;

// Runs the file-system or registry work of a step: what the file system or the registry refuses is the
// step's failure.
template <typename Work>
StepOutcome attempt(Work&& work) {
    // Only these three exception types become a failure; anything else leaves attempt and ends the
    // step by exception. Of the three, only a std::system_error can set permissionDenied, since
    // its error code is examined; the registry and SQL errors pass on their text alone.
    try {
        work();
        return {};
    } catch (const std::system_error& error) {
        return fail(InstallFlow::StepFailure::of(error));
    } catch (const common::officeregistry::OfficeRegistryError& error) {
        return fail(InstallFlow::StepFailure{error.what()});
    } catch (const common::officeregistry::SqlError& error) {
        return fail(InstallFlow::StepFailure{error.what()});
    }
}

// A file operation's outcome as the step's.
StepOutcome outcomeOf(const platform::files::FileResult<void>& result) {
    if (!result)
        return fail(InstallFlow::StepFailure::of(result.error()));
    return {};
}

using common::logmeta::logWithError;

// "<text> ERROR: <error>", as screen details carry an error.
std::string withError(const std::string& text, const std::string& error) {
    return text + " ERROR: " + error;
}

// A folder's URL text ends with a slash, as the file manager writes it.
std::string urlText(const fs::path& path) {
    // With the error-code overload, a path that does not exist or cannot be examined counts as no
    // directory, and no slash is added. createAddinFolder logs its folder before making it, so
    // that line gets none from here.
    std::string url = PowerPointUtilError::fileUrl(path);
    std::error_code ignored;
    if (fs::is_directory(path, ignored) && url.back() != '/')
        url.push_back('/');
    return url;
}

// The service answered with a package made for another add-in build: registering it would have
// PowerPoint load code the app did not ask for.
InstallFlow::StepFailure packageIdentityMismatch(const std::string& found, const std::string& expected) {
    std::string text = "The downloaded add-in package carries the code identity \"";
    text.append(found).append("\" instead of \"").append(expected).append("\".");
    return {std::move(text)};
}

// Only a package made for this app's add-in build is put where PowerPoint loads it from.
StepOutcome placePackage(const fs::path& download, const fs::path& destination, const std::string& expected) {
    // An unreadable identity is refused like a wrong one. The check comes before the rename, so a
    // package installed earlier stays untouched until the new one has passed; the rename then puts
    // the new file in its place in one step.
    const utils::IdentityResult identity = utils::InstallationCheck::readPpamCodeIdentity(download);
    if (!identity)
        return fail(packageIdentityMismatch("(unreadable: " + identity.error().reason() + ")", expected));
    if (*identity != expected)
        return fail(packageIdentityMismatch(*identity, expected));
    return attempt([&] { fs::rename(download, destination); });
}

// The function is a by-value parameter, so the coroutine keeps its own copy. A lambda that was
// itself the coroutine would lose its captures once the button or callback holding it is gone.
platform::async::Task<void> quitLater(std::function<platform::async::Task<void>()> quitApp) {
    co_await quitApp();
}

platform::async::Task<void> stayOpen() {
    co_return;
}

}  // namespace

std::shared_ptr<InstallFlow> InstallFlow::make(
    gsl::not_null<std::shared_ptr<AppState>> appState, shell::BuildInfo buildInfo, std::string computerId,
    services::TavitGlobalApiClient globalApi,
    gsl::not_null<std::shared_ptr<common::telemetry::TelemetryClient>> telemetry, bool permissionsGranted,
    Dependencies dependencies, Optional optional, platform::log::Logger log) {
    // The flow has to be owned by a shared_ptr: install calls shared_from_this, which throws
    // without one, and the buttons take weak_from_this, which would be empty.
    return std::make_shared<InstallFlow>(
        ConstructionKey(), appState, std::move(buildInfo), std::move(computerId), std::move(globalApi),
        telemetry, permissionsGranted, std::move(dependencies), std::move(optional), std::move(log));
}

InstallFlow::InstallFlow(ConstructionKey, gsl::not_null<std::shared_ptr<AppState>> appState,
                         shell::BuildInfo buildInfo, std::string computerId,
                         services::TavitGlobalApiClient globalApi,
                         gsl::not_null<std::shared_ptr<common::telemetry::TelemetryClient>> telemetry,
                         bool permissionsGranted, Dependencies dependencies, Optional optional,
                         platform::log::Logger log)
    : log_(std::move(log)),
      appState_(appState),
      buildInfo_(std::move(buildInfo)),
      computerId_(std::move(computerId)),
      globalApi_(std::move(globalApi)),
      telemetry_(telemetry),
      permissionsGranted_(permissionsGranted),
      deps_(std::move(dependencies)),
      optional_(withDefaults(std::move(optional))),
      fullDiskAccessCoordinator_(FullDiskAccessCoordinator::make(appState_, deps_.fullDiskAccess)) {}

// Fills the functions once, so that later code calls them without testing whether they are empty.
// crashReporter is left as it is: null means no tracing, and its users test for it.
InstallFlow::Optional InstallFlow::withDefaults(Optional optional) {
    if (!optional.isAddinDisabled)
        optional.isAddinDisabled = [] { return false; };
    if (!optional.openUrl)
        optional.openUrl = [](const platform::url::Url&) { return false; };
    if (!optional.quitApp)
        optional.quitApp = stayOpen;
    if (!optional.terminate)
        optional.terminate = [] {};
    return optional;
}

// Without a reporter the result is an empty span, which the steps still finish like a real one.
// With a reporter the step becomes a child of the active span, which is why start opens the
// transaction before anything else.
platform::crash::Span InstallFlow::startStep(const char* operation, const char* description) const {
    if (!optional_.crashReporter)
        return {};
    return optional_.crashReporter->active_span().start_child(operation, description);
}

void InstallFlow::finishCurrentSpan(const std::string& status) const {
    if (optional_.crashReporter)
        optional_.crashReporter->finish_active_span(status);
}

ActionButton InstallFlow::closeButton() {
    return ActionButton(deps_.texts(Buttons::close), AppButtonStyle::secondary, std::nullopt,
                        [quit = optional_.quitApp] { return quitLater(quit); });
}

// ---- Start, Full Disk Access and the check ----

platform::async::Task<void> InstallFlow::start() {
    if (optional_.crashReporter) {
        platform::crash::TransactionContext context;
        context.name = "InstallFlow";
        context.operation = "start()";
        optional_.crashReporter->start_transaction(std::move(context), true);
    }
    // The system may ask the user during the check that follows, so the waiting text is shown
    // first. When an earlier check has already reached the data, the screen is left as it is.
    if (!permissionsGranted_) {
        appState_->setActiveView(AppState::Wait{deps_.texts(InstallTexts::installingTitle),
                                                deps_.texts(InstallTexts::fullDiskAccessWaitText)});
    }
    // On false the coordinator has put its own screen up and this run ends here; accessGranted
    // takes over if access comes. On true the resume flag is cleared, so that a later start is not
    // taken for the continuation of this one.
    if (fullDiskAccessCoordinator_->ensureAccess(fullDiskAccessConfiguration())) {
        deps_.settings.setResumeInstallAfterFullDiskAccess(false);
        co_await continueInstallation();
    }
}

FullDiskAccessCoordinator::Configuration InstallFlow::fullDiskAccessConfiguration() {
    const bool silent = deps_.settings.silent();
    FullDiskAccessCoordinator::Configuration configuration;
    configuration.purpose = FullDiskAccessCoordinator::Purpose::installation;
    // A silent run gets the informational style, in which the coordinator offers no way to grant
    // access. It does not call onAccessRequired in that style either, so the resume flag stays as
    // it was.
    configuration.presentationStyle = silent ? FullDiskAccessCoordinator::PresentationStyle::informational
                                             : FullDiskAccessCoordinator::PresentationStyle::interactive;
    configuration.cancelButtonTitle =
        silent ? deps_.texts(Buttons::close) : deps_.texts(Buttons::cancelInstallation);
    // A plain pointer to the settings, not the flow, goes into the callbacks: they can still
    // change the flag when the flow is gone, and the settings therefore have to outlive them.
    shell::AppSettings* settings = &deps_.settings;
    configuration.onAccessRequired = [settings] { settings->setResumeInstallAfterFullDiskAccess(true); };
    configuration.onGranted = [weak = weak_from_this(), settings] { return accessGranted(weak, settings); };
    // Everything needed for leaving is captured by itself, so the cancellation ends the trace,
    // clears the flag and quits even without the flow; the weak pointer serves only the log line.
    // onCancel is an ordinary function that cannot await, so the quit is spawned as a task, after
    // the flag is cleared.
    configuration.onCancel = [weak = weak_from_this(), settings, crash = optional_.crashReporter,
                              quit = optional_.quitApp, main = &deps_.fullDiskAccess.main,
                              scope = &deps_.fullDiskAccess.scope] {
        if (const auto flow = weak.lock())
            flow->log_.info("The user cancelled the Full Disk Access setup.");
        if (crash)
            crash->finish_active_span("aborted");
        settings->setResumeInstallAfterFullDiskAccess(false);
        scope->spawn(*main, quitLater(quit));
    };
    return configuration;
}

platform::async::Task<void> InstallFlow::accessGranted(std::weak_ptr<InstallFlow> flow,
                                                       shell::AppSettings* settings) {
    settings->setResumeInstallAfterFullDiskAccess(false);
    if (const auto self = flow.lock()) {
        self->log_.info("Full Disk Access became available. Resuming installation.");
        co_await self->continueInstallation();
    }
}

// Runs install without a new check, so initialInstallationState_ still holds what the question was
// based on, and finish reports a repair or a downgrade accordingly.
platform::async::Task<void> InstallFlow::confirmedAction(std::weak_ptr<InstallFlow> flow,
                                                         std::string logLine) {
    if (const auto self = flow.lock()) {
        self->log_.info(logLine);
        co_await self->install();
    }
}

platform::async::Task<void> InstallFlow::continueInstallation() {
    // Three results are possible: empty when the check threw something unforeseen, an error of the
    // check's own, or an installation state. Hence the double tests below: outcome asks whether
    // the check ended normally, and *outcome whether it found a state.
    std::optional<utils::CheckOutcome> outcome;
    std::string unexpected;
    try {
        outcome = co_await deps_.installationCheck.checkInstallationState(buildInfo_.marketingVersion,
                                                                          buildInfo_.addinCodeIdentity);
    } catch (const std::exception& error) {
        // Not one of the check's own failures: nothing is known to act on.
        unexpected = error.what();
    }
    if (outcome && !*outcome) {
        const CheckInstallationError& error = outcome->error();
        const std::string message = std::string("Failed to check installation state: ") + error.what();
        // Two kinds lead to screens of their own and return; the other three leave the switch for
        // the general failure screen. A refused container can turn up although ensureAccess has
        // returned true, for instance on a system where the permission does not exist and nothing
        // was probed.
        switch (error.kind()) {
            case CheckInstallationError::Kind::powerpointNotInstalledOrNeverLaunched:
                log_.warning(message);
                showPowerPointNotInstalled(message);
                co_return;
            case CheckInstallationError::Kind::permissionDeniedToPowerpointContainer:
                log_.warning(message);
                applyPermissionFallback();
                co_return;
            case CheckInstallationError::Kind::unableToReadDylibVersion:
            case CheckInstallationError::Kind::unableToReadPpamCodeIdentity:
            case CheckInstallationError::Kind::unableToReadWebExtension:
                break;
        }
        // The check reports these as a damaged installation; should one reach here, nothing fresh is known
        // to act on.
        log_.error(message);
        showInstallationFailed(message);
        finishCurrentSpan("internal_error");
        co_return;
    }
    if (!outcome) {
        logWithError(log_, platform::log::Level::error, "Failed to check installation state.", unexpected);
        showInstallationFailed(withError("Failed to check installation state.", unexpected));
        finishCurrentSpan("internal_error");
        co_return;
    }
    // The first star opens the optional, the second the Result. The state describes the machine
    // before install changes it, and finish reads it to tell an update from a repair; an install
    // run restarted after PowerPoint has closed does not take it again.
    initialInstallationState_ = **outcome;

    const InstallationState& state = *initialInstallationState_;
    // Installing, reinstalling and updating start at once. Repairing and downgrading wait for a
    // button, and this coroutine ends with the question on screen; confirmedAction carries on from
    // there.
    switch (state.kind()) {
        case InstallationState::Case::notInstalled:
            log_.info("Installing the add-in...");
            co_await install();
            co_return;
        case InstallationState::Case::correctVersionInstalled:
            log_.info("Reinstalling the add-in...");
            co_await install();
            co_return;
        case InstallationState::Case::olderVersionInstalled:
            log_.info("Updating the add-in...");
            co_await install();
            co_return;
        case InstallationState::Case::damagedInstallation:
            log_.warning("The add-in installation is damaged. Error: " + state.failure());
            appState_->setActiveView(AppState::Confirmation{
                deps_.texts(InstallTexts::repairTitle), std::nullopt,
                ActionButton(deps_.texts(Buttons::repair), AppButtonStyle::secondary, std::nullopt,
                             [weak = weak_from_this()] {
                                 return confirmedAction(weak, "Repairing the add-in installation...");
                             }),
                closeButton()});
            co_return;
        case InstallationState::Case::newerVersionInstalled:
            log_.info("A newer version of the add-in is already installed. Installed version: " +
                      state.installedVersion());
            appState_->setActiveView(AppState::Confirmation{
                deps_.texts(InstallTexts::downgradeTitle), std::nullopt,
                ActionButton(
                    deps_.texts(Buttons::downgrade), AppButtonStyle::secondary, std::nullopt,
                    [weak = weak_from_this()] { return confirmedAction(weak, "Downgrading the add-in..."); }),
                closeButton()});
            co_return;
    }
}

// The refusal has been seen already, so requestAccess is called directly and nothing is probed
// first. Where the permission does not exist or the system version does not need it, a request
// would send the user to a setting that cannot help, and a plain explanation is shown instead.
void InstallFlow::applyPermissionFallback() {
    const FullDiskAccessCoordinator::Configuration configuration = fullDiskAccessConfiguration();
    if (!fullDiskAccessCoordinator_->isRequired()) {
        showPermissionDenied();
        return;
    }
    fullDiskAccessCoordinator_->requestAccess(configuration);
}

void InstallFlow::showPowerPointNotInstalled(const std::string& details) {
    appState_->setActiveView(AppState::Error{deps_.texts(InstallTexts::powerPointNotInstalledTitle),
                                             deps_.texts(InstallTexts::powerPointNotInstalledSuggestion),
                                             details, closeButton()});
}

void InstallFlow::showPermissionDenied() {
    appState_->setActiveView(AppState::Info{deps_.texts(InstallTexts::permissionDeniedTitle),
                                            deps_.texts(InstallTexts::permissionDeniedText), closeButton()});
}

// ---- The installation steps ----

platform::async::Task<void> InstallFlow::runInstall(std::weak_ptr<InstallFlow> weak) {
    // The app holds the flow; a screen or a watch outliving it does nothing.
    if (const std::shared_ptr<InstallFlow> flow = weak.lock())
        co_await flow->install();
}

// The order matters: PowerPoint is closed before files are replaced, the folder exists before the
// package is written, and registration follows the files so that Office is not pointed at
// something that is not there. Nothing is rolled back: if the library cannot be copied, the new
// package stays in place. A rerun goes through all the steps again.
platform::async::Task<void> InstallFlow::install() {
    // The screens and timers of this run hold the flow; so does the run itself.
    const std::shared_ptr<InstallFlow> self = shared_from_this();
    appState_->setActiveView(
        AppState::Wait{deps_.texts(InstallTexts::installingTitle), deps_.texts(InstallTexts::pleaseWait)});

    // Logs the reason and ends the run's trace but sets no screen, because the step that stopped
    // the run has done so.
    const auto stop = [this](const char* warning) {
        log_.warning(warning);
        finishCurrentSpan();
    };
    if (!checkPowerPointIsNotRunning()) {
        stop("Unable to continue the install flow: PowerPoint is running.");
        co_return;
    }
    if (!createAddinFolder()) {
        stop("Unable to continue the install flow: Failed to create the add-in folder.");
        co_return;
    }
    // Named first: gcc 12 loses the awaited task when the co_await sits inside the negation.
    const bool downloaded = co_await downloadAddin();
    if (!downloaded) {
        stop("Unable to continue the install flow: Failed to download the add-in PPAM file.");
        co_return;
    }
    if (!copyDylib()) {
        stop("Unable to continue the install flow: Failed to copy the DYLIB.");
        co_return;
    }
    if (!registerAddin()) {
        stop("Unable to continue the install flow: Failed to register the add-in.");
        co_return;
    }
    // Recorded only after registration, so the version is not stored by a run that stopped
    // earlier. The result of the unmounting is not used: a disk image that stays mounted does not
    // keep the finish screen away.
    storeInstalledVersionToAppUserDefaults();
    co_await unmountTavitVolume();
    finish();
}

// False pauses the installation rather than failing it: this run ends, a watch waits for
// PowerPoint to go, and install is then started afresh, this check included.
bool InstallFlow::checkPowerPointIsNotRunning() {
    const platform::crash::Span span =
        startStep("checkPowerPointIsNotRunning()", "checking if PowerPoint is not running");
    if (deps_.applications.running_applications(kPowerPointBundleIdentifier).empty()) {
        span.finish();
        return true;
    }
    PowerPointWatch::Environment environment{
        .main = deps_.fullDiskAccess.main,
        .scope = deps_.fullDiskAccess.scope,
        .clock = deps_.fullDiskAccess.clock,
        .isPowerPointRunning =
            [applications = &deps_.applications] {
                return !applications->running_applications(kPowerPointBundleIdentifier).empty();
            },
        .closePowerPoint = [util = &deps_.powerPointUtil](
                               bool forcibly,
                               std::int64_t timeoutMs) { return util->closeAll(forcibly, timeoutMs); }};
    // The watch and the screens hold the flow weakly: the flow holds the screens (through the app's state).
    const std::shared_ptr<PowerPointWatch> watch = PowerPointWatch::start(
        std::move(environment), [weak = weak_from_this()] { return runInstall(weak); });
    // The button's action shares ownership of the watch, so the watch lasts at least as long as
    // this screen and does not end when the function returns.
    appState_->setActiveView(AppState::Info{
        deps_.texts(InstallTexts::powerPointRunningTitle), deps_.texts(InstallTexts::powerPointRunningText),
        ActionButton(deps_.texts(Buttons::closePowerPoint), AppButtonStyle::secondary, std::nullopt,
                     [watch] { return PowerPointWatch::closePowerPoint(watch); })});
    log_.warning("PowerPoint is running.");
    span.finish("aborted");
    return false;
}

bool InstallFlow::createAddinFolder() {
    const platform::crash::Span span = startStep("createAddinFolder()", "creating add-in folder");
    const fs::path& folder = deps_.addinFolder;
    if (deps_.fileManager.item_exists(folder)) {
        log_.debug("The add-in folder already exists, no need to create it.");
        span.finish();
        return true;
    }
    log_.info("Creating the add-in folder at " + urlText(folder) + ".");
    const StepOutcome created = outcomeOf(deps_.fileManager.create_directory(folder, true));
    if (created) {
        span.finish();
        return true;
    }
    return stepFailed(span, created.error(),
                      "Full Disk Access was revoked before the add-in folder could be created.",
                      "Unable to create the add-in folder.", platform::log::Level::error);
}

// Returns false in both cases so that a step can return the call itself. The permission case is
// tried first and ends the matter, because the general error screen would otherwise replace the
// one that deals with access.
bool InstallFlow::stepFailed(const platform::crash::Span& span, const StepFailure& failure,
                             const char* revokedWarning, const char* text, platform::log::Level level) {
    if (handledAsPermissionProblem(failure, revokedWarning, span))
        return false;
    showInstallationFailed(withError(text, failure.text));
    logWithError(log_, level, text, failure.text);
    span.finish("internal_error");
    return false;
}

// Both conditions are needed. If isRequired is false, a refused write is reported as an ordinary
// failure with its details, because a request for Full Disk Access could not lift it.
bool InstallFlow::handledAsPermissionProblem(const StepFailure& failure, const char* warning,
                                             const platform::crash::Span& span) {
    if (!fullDiskAccessCoordinator_->isRequired() || !failure.permissionDenied)
        return false;
    logWithError(log_, platform::log::Level::warning, warning, failure.text);
    applyPermissionFallback();
    span.finish("permission_denied");
    return true;
}

platform::async::Task<bool> InstallFlow::downloadAddin() {
    const platform::crash::Span span = startStep("downloadAddin()", "downloading the add-in (PPAM)");
    const fs::path destination = deps_.installedPackage;
    fs::path download = destination;
    // Appending with += keeps the file in the same folder and lengthens its name: adding .x to a/b
    // gives a/b.x, where /= would give a/b/.x. Download and destination thus share a folder, so
    // the rename in placePackage does not have to cross volumes, which a rename cannot do.
    download += kPackageDownloadSuffix;

    const platform::Result<void, services::GlobalApiError> generated = co_await globalApi_.generateAddin(
        deps_.homeDirectory.string(), buildInfo_.addinCodeIdentity, download);
    // The package is examined only when the service call succeeded. Either way one failure type
    // results, so the branches below need not know whether the call, the identity or the rename
    // failed.
    const StepOutcome stored = generated ? placePackage(download, destination, buildInfo_.addinCodeIdentity)
                                         : StepOutcome(fail(StepFailure::of(generated.error())));
    if (stored) {
        log_.info("PPAM downloaded successfully.");
        span.finish();
        co_return true;
    }
    const StepFailure& failure = stored.error();
    std::error_code ignored;
    // Leaves no partial or refused package beside the installed one. The error is ignored: the
    // file may not exist, and the failure to report is the one already held.
    fs::remove(download, ignored);

    if (failure.offline) {
        // The retry runs install from its first step, so PowerPoint is looked for again in case it
        // was opened meanwhile.
        appState_->setActiveView(AppState::Error{
            deps_.texts(InstallTexts::offlineTitle), deps_.texts(InstallTexts::offlineSuggestion),
            withError("Computer is offline.", failure.text),
            ActionButton(deps_.texts(Buttons::tryAgain), AppButtonStyle::secondary, std::nullopt,
                         [weak = weak_from_this()] { return runInstall(weak); })});
        logWithError(log_, platform::log::Level::warning, "Computer is offline.", failure.text);
        // Finished here so that the run's trace keeps the step; nothing failed on this side.
        span.finish("unavailable");
        co_return false;
    }
    // isRequired is not asked here, unlike in stepFailed: applyPermissionFallback asks it and
    // chooses between the request and the plain explanation, so the user hears of the refusal in
    // both cases.
    if (failure.permissionDenied) {
        logWithError(log_, platform::log::Level::warning,
                     "Permission denied to write into the Office group container.", failure.text);
        applyPermissionFallback();
        span.finish("permission_denied");
        co_return false;
    }
    // The answer goes between the message and the error: if the service answered quota, the
    // details are this sentence, then Response: quota on a new line, followed by ERROR: and the
    // error text.
    std::string message = "Unable to download PPAM from service.";
    if (failure.answer && !failure.answer->empty())
        message.append("\nResponse: ").append(*failure.answer);
    showInstallationFailed(withError(message, failure.text));
    logWithError(log_, platform::log::Level::error, message, failure.text);
    span.finish("internal_error");
    co_return false;
}

bool InstallFlow::copyDylib() {
    const platform::crash::Span span = startStep("copyDylib()", "copying the the add-in (DYLIB)");
    // The library and what it needs at run time go together: the library finds its web-process extension
    // beside itself, so an add-in folder without it gives the pages no host API.
    const fs::path resource = deps_.bundleResources / kLibraryResource;
    const fs::path webExtensions = deps_.bundleResources / kLibraryWebExtensionsResource;
    std::error_code missing;
    // Both resources are looked for before anything is removed, so an incomplete bundle leaves the
    // installed copies alone. The library is tested first and is the one named when both are
    // missing. A path that cannot be examined counts as missing, because the error code is not
    // read.
    const char* missingResource = !fs::is_regular_file(resource, missing)     ? kLibraryResource
                                  : !fs::is_directory(webExtensions, missing) ? kLibraryWebExtensionsResource
                                                                              : nullptr;
    if (missingResource != nullptr) {
        std::string text = "Unable to copy the DYLIB file. Error: Resource \"";
        text.append(missingResource).append("\" not found in the application bundle.");
        showInstallationFailed(text);
        log_.error(text);
        span.finish("not_found");
        return false;
    }
    const std::pair<const fs::path*, const fs::path*> copies[] = {
        {&resource, &deps_.installedLibrary},
        {&webExtensions, &deps_.installedWebExtensions},
    };
    // What an update that PowerPoint was stopped in left goes first: the library's next start would finish
    // it over these copies.
    StepOutcome copied = outcomeOf(
        utils::removeAddinUpdateLeftovers(deps_.addinFolder, deps_.stagedAddinUpdate, deps_.fileManager));
    // The first failure ends the loop and what is done stays done: if the old web extensions
    // cannot be removed, the new library is already in place. copied also carries the outcome of
    // the clean-up above, so when that failed nothing is replaced.
    for (const auto& [from, to] : copies) {
        if (!copied)
            break;
        // The target is removed first so that the copy finds its path free; if the removal fails,
        // the copy is skipped and the removal's error is the one reported.
        if (deps_.fileManager.item_exists(*to)) {
            log_.info("Removing " + urlText(*to) + ".");
            copied = outcomeOf(deps_.fileManager.remove_item(*to));
        }
        if (copied)
            copied = outcomeOf(deps_.fileManager.copy_item(*from, *to));
    }
    if (copied) {
        span.finish();
        return true;
    }
    return stepFailed(span, copied.error(), "Full Disk Access was revoked before the DYLIB could be copied.",
                      "Unable to copy the DYLIB file.", platform::log::Level::error);
}

bool InstallFlow::registerAddin() {
    const platform::crash::Span span = startStep("registerAddin()", "registering the add-in");
    // Registry and SQL failures carry no permission mark, so they end in the general error screen;
    // a std::system_error can still lead to the request for access.
    const StepOutcome registered = attempt([&] { deps_.registry.registerAddin(computerId_); });
    if (registered) {
        span.finish();
        return true;
    }
    return stepFailed(span, registered.error(),
                      "Full Disk Access was revoked before the add-in could be registered.",
                      "Unable to register the add-in.", platform::log::Level::warning);
}

bool InstallFlow::storeInstalledVersionToAppUserDefaults() {
    const platform::crash::Span span =
        startStep("storeInstalledVersionToAppUserDefaults()",
                  "storing the installed version to the application user\u2019s defaults database.");
    deps_.settings.setInstalledPowerpointAddinMarketingVersion(buildInfo_.marketingVersion);
    span.finish();
    return true;
}

platform::async::Task<bool> InstallFlow::unmountTavitVolume() {
    const platform::crash::Span span = startStep("unmountTavitVolume()", "unmounting the Tavit DMG volume");
    const auto mounted = deps_.volumes.mounted_volumes();
    if (!mounted) {
        log_.warning("Unable to list the mounted volumes.");
        span.finish("internal_error");
        co_return false;
    }
    std::vector<platform::volumes::MountedVolume> kept;
    for (const auto& volume : *mounted) {
        // A volume whose name or ejectable state is unknown is left alone, and so is one that has
        // the right name but cannot be ejected.
        if (volume.name && volume.ejectable && *volume.ejectable && *volume.name == kTavitVolumeName)
            kept.push_back(volume);
    }
    log_.info("Unmounting " + std::to_string(kept.size()) + " Tavit DMG volume(s)...");
    // Volumes are unmounted one after the other and the first failure ends the loop: with three
    // matches and a failure at the second, the first is gone and the third is not tried. With no
    // match the step succeeds.
    for (const auto& volume : kept) {
        std::optional<std::string> failure;
        try {
            co_await deps_.volumes.unmount_and_eject(volume);
        } catch (const platform::volumes::VolumeError& error) {
            failure = error.what();
        } catch (const std::system_error& error) {
            // The unmount program could not be started.
            failure = error.what();
        }
        if (failure) {
            logWithError(log_, platform::log::Level::warning,
                         "Unable to unmount volume " + urlText(volume.url) + ".", *failure);
            span.finish("internal_error");
            co_return false;
        }
    }
    span.finish();
    co_return true;
}

// The trace is left open when a finish screen is shown, because the onboarding step can still be
// added to it; openOnboardingAction or openDisabledAddinHelp ends it after the user has pressed
// the button.
void InstallFlow::finish() {
    // This case is decided before the initial state is read, so an update or a repair is also
    // recorded as Installed when the add-in is disabled.
    if (optional_.isAddinDisabled()) {
        appState_->setActiveView(AppState::Finished{
            deps_.texts(InstallTexts::finishedTitle), deps_.texts(InstallTexts::disabledText),
            ActionButton(deps_.texts(Buttons::learnMore), AppButtonStyle::secondary, std::nullopt,
                         [weak = weak_from_this()] { return learnMoreAction(weak); })});
        log_.info("Installation finished.");
        telemetry_->record(telemetry::TelemetryAppEvents::Installed());
        return;
    }
    if (!initialInstallationState_) {
        log_.error("Initial installation state is not set.");
        finishCurrentSpan("internal_error");
        return;
    }
    const ActionButton onboarding(deps_.texts(Buttons::openOnboarding), AppButtonStyle::primary,
                                  deps_.texts(Buttons::downloading),
                                  [weak = weak_from_this()] { return openOnboardingAction(weak); });
    const auto show = [&](const std::string& title) {
        appState_->setActiveView(
            AppState::Finished{title, deps_.texts(InstallTexts::readyToUse), onboarding});
    };
    // An update and a repair record events of their own and return. The other three go on to the
    // Installed event after the switch, so a reinstallation and a downgrade are counted with the
    // new installations.
    switch (initialInstallationState_->kind()) {
        case InstallationState::Case::olderVersionInstalled:
            show(deps_.texts(InstallTexts::updatedTitle));
            log_.info("Update finished.");
            telemetry_->record(telemetry::TelemetryAppEvents::Updated());
            return;
        case InstallationState::Case::damagedInstallation:
            show(deps_.texts(InstallTexts::repairedTitle));
            log_.info("Repair finished.");
            telemetry_->record(telemetry::TelemetryAppEvents::Repaired());
            return;
        case InstallationState::Case::correctVersionInstalled:
            show(deps_.texts(InstallTexts::finishedTitle));
            log_.info("Reinstallation finished.");
            break;
        case InstallationState::Case::notInstalled:
            show(deps_.texts(InstallTexts::finishedTitle));
            log_.info("Installation finished.");
            break;
        case InstallationState::Case::newerVersionInstalled:
            show(deps_.texts(InstallTexts::finishedTitle));
            log_.info("Downgrade finished.");
            break;
    }
    telemetry_->record(telemetry::TelemetryAppEvents::Installed());
}

platform::async::Task<void> InstallFlow::openOnboardingAction(std::weak_ptr<InstallFlow> weak) {
    // The strong pointer is held through the await, so the flow outlives the download even if the
    // app drops it meanwhile.
    const std::shared_ptr<InstallFlow> flow = weak.lock();
    if (!flow)
        co_return;
    // Named first: gcc 12 loses the awaited task when the co_await sits inside the negation.
    const bool opened = co_await flow->openOnboardingPresentation();
    // On failure the error screen is up and the app stays open. On success the trace is finished
    // before terminate is called, since terminate may end the app.
    if (!opened)
        co_return;
    flow->finishCurrentSpan();
    flow->optional_.terminate();
}

platform::async::Task<bool> InstallFlow::openOnboardingPresentation() {
    const platform::crash::Span span =
        startStep("openOnboardingPresentation()", "downloading and opening the onboarding presentation");
    const auto opened = co_await deps_.powerPointUtil.openOnboardingPresentation(globalApi_);
    if (opened) {
        span.finish();
        co_return true;
    }
    const char* text = "Unable to download and open the onboarding presentation.";
    const std::string failure = opened.error().text();
    logWithError(log_, platform::log::Level::error, text, failure);
    showOnboardingFailed(withError(text, failure));
    span.finish("internal_error");
    co_return false;
}

// The last member is the screen's button, and none is given: unlike the offline case, there is no
// retry here.
void InstallFlow::showInstallationFailed(const std::string& details) {
    appState_->setActiveView(AppState::Error{deps_.texts(InstallTexts::cannotBeInstalledTitle),
                                             deps_.texts(InstallTexts::notCompletedSuggestion), details,
                                             std::nullopt});
}

void InstallFlow::showOnboardingFailed(const std::string& details) {
    appState_->setActiveView(AppState::Error{deps_.texts(InstallTexts::onboardingCannotBeOpenedTitle),
                                             deps_.texts(InstallTexts::onboardingCannotBeOpenedSuggestion),
                                             details, std::nullopt});
}

platform::async::Task<void> InstallFlow::learnMoreAction(std::weak_ptr<InstallFlow> weak) {
    if (const std::shared_ptr<InstallFlow> flow = weak.lock())
        flow->openDisabledAddinHelp();
    co_return;
}

void InstallFlow::openDisabledAddinHelp() {
    // An address that cannot be parsed opens nothing, and what openUrl answers is not used: the
    // trace is finished and terminate is called in each case.
    if (const auto url = platform::url::Url::parse(deps_.publicSite + kDisabledAddinHelpPath))
        optional_.openUrl(*url);
    finishCurrentSpan();
    optional_.terminate();
}

}  // namespace tavit::app::flows
