/*
 * Starts the app: one launch callback gathers build details and identifiers, brings up logging,
 * crash reporting and telemetry, and then hands the results to the app flow. The order matters,
 * since loggers made before the logging set-up are replaced after it, and the version check stands
 * before telemetry, window and flow. Flow and user interface meet in one shared AppState, which
 * the flow receives in its context after the main window or the silent observer has been attached
 * to it.
 */
#include "tavit/app/shell/AppDelegate.h"

#include <cstdlib>
#include <cstdio>
#include <utility>

#include "tavit/app/update/SelfUpdateController.h"
#include "tavit/common/crashreport/SentryInit.h"
#include "tavit/common/telemetry/FileTelemetryDestination.h"
#include "tavit/log/WholeLines.h"
#include "tavit/system/Uuid.h"

namespace tavit::app::shell {

using common::environment::Environment;

namespace {

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again: "a" to "aa" turns "aba" into "aabaa" and stops.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Writes the line straight to standard error rather than to the log, then aborts, so neither
// applicationWillTerminate nor any destructor runs.
[[noreturn]] void fatalError(const std::string& message) {
    platform::log::write_whole_lines(stderr, "Fatal error: " + message + "\n");
    std::abort();
}

}  // namespace

// The settings are read through deps_ because `required` has already been moved from at that
// point. Without the self-update feature standardUpdater_ is null, and AppState receives that null
// as well.
AppDelegate::AppDelegate(Required required, Features features)
    : deps_(std::move(required)),
      log_("AppDelegate"),
      environment_(deps_.settings.environment()),
      logLevel_(deps_.settings.logLevel()),
      standardUpdater_(features.selfUpdate ? features.selfUpdate->makeUpdater(environment_) : nullptr),
      appState_(std::make_shared<AppState>(standardUpdater_, AppState::loadingView())) {}

void AppDelegate::applicationDidFinishLaunching() {
    // 1. A preview run of the development tools only draws views: nothing of the app starts.
    if (deps_.environmentVariable(kPreviewRunVariable) == "1") {
        platform::log::write_whole_lines(stdout, "Tavit started in preview mode.\n");
        return;
    }

    // 2.-6. Build information and identifiers.
    const BuildInfo buildInfo{common::environment::Bundle(deps_.bundlePath)};
    // Runs before logging is set up, so the line about a newly generated identifier goes through
    // the logger made in the constructor.
    const std::string computerId = getOrInitComputerId();
    // Made anew at each launch, unlike the stored computer identifier. Logging, crash reports,
    // service headers and telemetry all receive this one value, which ties their records to one
    // run.
    const std::string instanceId = platform::system::RandomUuidText();
    const std::string osVersion = deps_.systemInfo.os_version().version_string();
    const std::string appVersion = buildInfo.appVersion();

    // 7.-8. Logging, then a logger that reaches every destination of the set-up.
    deps_.setUpLogging(
        common::logging::LoggingStartValues{.environment = environment_,
                                            .instanceId = instanceId,
                                            .marketingVersion = buildInfo.marketingVersion,
                                            .buildNumber = static_cast<int>(buildInfo.projectVersion),
                                            .logLevel = logLevel_,
                                            .component = common::logmeta::Component::app,
                                            .osLogSubsystem = kAppSettingsDomain});
    log_ = platform::log::Logger("AppDelegate");
    // The updater started before logging was set up: its lines go to the log from now on as well.
    if (standardUpdater_) {
        standardUpdater_->setLogger(platform::log::Logger(update::SelfUpdateController::kLogLabel));
        standardUpdater_->delegate()->setLogger(platform::log::Logger(update::AppUpdaterDelegate::kLogLabel));
    }

    // 9. Crash reporting.
    {
        common::crashreport::SentryInit sentryInit;
        sentryInit.configure(deps_.endpoints.appCrashReportDsn, environment_, instanceId);
        sentryInit.options.dist = "release";
        deps_.startCrashReporting(sentryInit.options);
    }

    // 10.
    log_.info("Tavit app version " + buildInfo.marketingVersion + " (" +
              std::to_string(buildInfo.projectVersion) + ")");
    log_.info("Environment is " + std::string(common::environment::rawValue(environment_)));
    log_.info("Computer identifier is " + computerId);
    log_.info("Instance identifier is " + instanceId);
    log_.info("Git branch is " + buildInfo.gitBranchName);
    log_.info("Git commit is " + buildInfo.gitCommitHash);

    // 11. The app and the add-in it installs must come from the same release.
    const std::string addinVersion =
        deps_.addinBuildInfo.marketingVersion + "." + std::to_string(deps_.addinBuildInfo.projectVersion);
    // Both sides have the form marketing version, dot, project version, so 1.4 with build 27 is
    // compared as "1.4.27". A mismatch ends the process after logging and crash reporting have
    // started, but before there is telemetry, a window or a flow.
    if (appVersion != addinVersion) {
        fatalError(versionMismatchMessage(appVersion, addinVersion));
    }

    // 12. Telemetry.
    const Headers serviceHeaders{{"x-tavitapp-version", "TavitForMac/" + appVersion},
                                 {"x-client-id", instanceId}};
    common::telemetry::TelemetryClient::Destinations destinations;
    if (auto destination = deps_.makeTelemetryApiDestination(
            telemetryBaseUrl(environment_, deps_.endpoints.serviceApi), serviceHeaders)) {
        destinations.push_back(std::move(destination));
    }
    destinations.push_back(std::make_shared<const common::telemetry::FileTelemetryDestination>(
        common::logmeta::Component::app, deps_.logsRoot));
    // appVersion can stand for the add-in version as well, because the check above has ended the
    // process if the two differ.
    auto telemetryClient = common::telemetry::TelemetryClient::make(
        std::move(destinations), "integrations-tfm",
        {.platform = "mac", .appVersion = appVersion, .computerId = computerId, .instanceId = instanceId},
        {.application = "tavit-for-mac", .role = std::nullopt, .xClientId = instanceId},
        {.addinVersion = appVersion, .computerId = computerId, .osVersion = osVersion}, deps_.telemetryTasks,
        platform::log::Logger("TelemetryClient"));

    // 13.-15.
    const RunType runType = resolveRunType(deps_.settings, deps_.bundlePath, deps_.locations);
    const bool silent = deps_.settings.silent();
    log_.info("Application started in " + std::string(silent ? "silent" : "UI") + " mode from " +
              deps_.bundlePath.string() + ". Run type: " + std::string(rawValue(runType)));
    if (deps_.settings.resumeInstallAfterFullDiskAccess()) {
        log_.info("Resuming installation after Full Disk Access setup interrupted the previous launch.");
    }

    // 16.
    if (silent) {
        // Both branches run before the flow is made, so the silent observer is subscribed, or the
        // window handed the state, ahead of the flow's first view.
        runSilently();
    } else {
        createMainWindow({buildInfo, instanceId, environment_, appState_});
    }

    // 17.-18. The flow starts once this callback has returned.
    appFlow_ = deps_.makeFlow(
        FlowContext{.runType = runType,
                    .appState = appState_,
                    .buildInfo = buildInfo,
                    .computerId = computerId,
                    .instanceId = instanceId,
                    .telemetryClient = telemetryClient,
                    .environment = environment_,
                    .globalApiBaseUrl = globalApiBaseUrl(environment_, deps_.endpoints.serviceApi),
                    .serviceHeaders = serviceHeaders});
    deps_.scope.spawn(deps_.main, startFlow(appFlow_));
}

// Takes the pointer by value so that the coroutine itself keeps the flow alive while it runs,
// whatever happens to appFlow_. A null flow ends the task at once.
platform::async::Task<void> AppDelegate::startFlow(std::shared_ptr<AppFlow> flow) {
    if (flow) {
        co_await flow->start();
    }
}

void AppDelegate::applicationWillTerminate() {
    log_.info("Application will shutdown.");
}

// A stored identifier is returned unchanged and a new one is made just when none is found, so the
// value stays the same across launches as long as the settings keep it.
std::string AppDelegate::getOrInitComputerId() {
    if (std::optional<std::string> stored = deps_.settings.computerId()) {
        return *stored;
    }
    const std::string computerId = platform::system::RandomUuidText();
    log_.info("No existing computer ID found. Generated a new one: " + computerId);
    deps_.settings.setComputerId(computerId);
    return computerId;
}

void AppDelegate::runSilently() {
    // The observer receives this logger as a weak pointer and skips its messages once it is gone,
    // so the member keeps it alive. It copies log_, which must already be the logger made after
    // the logging set-up.
    silentLog_ = std::make_shared<const platform::log::Logger>(log_);
    // Holding the subscription keeps the observer registered, because AppState itself stores only
    // weak pointers to its callbacks.
    silentRunSubscriber_ =
        observeSilently(*appState_, silentLog_, deps_.main, deps_.scope, deps_.silentRunExit);
}

void AppDelegate::createMainWindow(MainWindowContent content) {
    window_ = MainWindowConfiguration{.title = windowTitle(environment_)};
    deps_.showMainWindow(*window_, std::move(content));
}

std::string AppDelegate::telemetryBaseUrl(Environment environment,
                                          const common::endpoints::ServiceApiHosts& hosts) {
    std::string url = common::endpoints::serviceApiBaseUrl(environment, hosts, kClusterIdPlaceholder);
    replaceAll(url, kClusterIdPlaceholder, kClusterId);
    return url;
}

std::string AppDelegate::globalApiBaseUrl(Environment environment,
                                          const common::endpoints::ServiceApiHosts& hosts) {
    // Every environment other than production uses the staging host.
    return (environment == Environment::production ? hosts.production : hosts.staging) + "/global/api/";
}

std::string AppDelegate::windowTitle(Environment environment) {
    if (environment == Environment::production) {
        return "Tavit";
    }
    return "Tavit (" + std::string(common::environment::rawValue(environment)) + ")";
}

std::string AppDelegate::versionMismatchMessage(const std::string& appVersion,
                                                const std::string& addinVersion) {
    return "Application and add-in versions don't match. Please, update `AddinBuildInfo` values "
           "`marketingVersion` and `projectVersion` manually.\nApplication version: " +
           appVersion + "\nAdd-in version: " + addinVersion;
}

// Without the self-update feature there is no updater and the request does nothing.
void AppDelegate::checkForUpdates() {
    if (standardUpdater_)
        standardUpdater_->checkForUpdates();
}

}  // namespace tavit::app::shell
