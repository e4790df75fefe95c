// The app's delegate: owns what lives for the whole run (logger, app state, window, updater, silent-mode
// subscription and the one flow of the run) and runs the launch sequence: build information and
// identifiers, logging and crash reporting, the version guard, telemetry, the run type, the window or
// the silent run, and the flow.
//
// Everything it needs from the process comes in through Required and Features, so that a test can run a
// whole launch over temporary folders and recorders.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tavit/app/shell/AppFlow.h"
#include "tavit/app/shell/AppSettings.h"
#include "tavit/app/shell/AppState.h"
#include "tavit/app/shell/Application.h"
#include "tavit/app/shell/BuildInfo.h"
#include "tavit/app/shell/RunType.h"
#include "tavit/app/shell/SilentRun.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Executor.h"
#include "tavit/common/endpoints/ServiceEndpoints.h"
#include "tavit/common/environment/AddinBuildInfo.h"
#include "tavit/common/environment/Environment.h"
#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/common/telemetry/TelemetryClient.h"
#include "tavit/common/telemetry/TelemetryDestination.h"
#include "tavit/crash/Options.h"
#include "tavit/functional/RequiredFunction.h"
#include "tavit/log/Logger.h"
#include "tavit/system/Locations.h"
#include "tavit/system/SystemInfo.h"

namespace tavit::app::shell {

using Headers = std::map<std::string, std::string>;

// What the flow of a run is made with.
struct FlowContext {
    RunType runType = RunType::standard;
    std::shared_ptr<AppState> appState;
    BuildInfo buildInfo;
    std::string computerId;
    std::string instanceId;
    std::shared_ptr<common::telemetry::TelemetryClient> telemetryClient;
    common::environment::Environment environment = common::environment::Environment::production;
    // What each flow's global API client is made with: its base address and the service headers.
    std::string globalApiBaseUrl;
    Headers serviceHeaders;
};

// What the main window shows.
struct MainWindowContent {
    BuildInfo buildInfo;
    std::string instanceId;
    common::environment::Environment environment = common::environment::Environment::production;
    std::shared_ptr<AppState> appState;
};

struct MainWindowConfiguration {
    std::string title;
    int width = 480;
    int height = 300;
    std::string frameAutosaveName = "Main Window";
};

// The self-update controller. Absent: the app does not update itself, and the menu's update item does
// nothing.
struct SelfUpdateFeature {
    // The controller for the environment, started; may give null.
    platform::RequiredFunction<std::shared_ptr<SelfUpdateController>(common::environment::Environment)>
        makeUpdater;
};

class AppDelegate final : public ApplicationDelegate {
  public:
    // What every run needs: values, references and functions that may not be empty, so that leaving one
    // out does not compile.
    struct Required {
        AppSettings settings;
        // The bundle the app runs from: Info.plist, and the place that decides the run type.
        std::filesystem::path bundlePath;
        platform::system::Locations locations;
        common::endpoints::ServiceEndpoints endpoints;
        // The add-in build the app carries, which its own version must equal.
        common::environment::AddinBuildInfo addinBuildInfo;
        platform::system::SystemInfo systemInfo;
        // The main executor, and the scope that owns the flow's task: references, so that a delegate
        // without them does not compile.
        platform::async::Executor& main;
        platform::async::AsyncScope& scope;
        common::telemetry::TelemetryClient::TaskContext telemetryTasks;
        // Where telemetry files go (empty: the process's log root).
        std::filesystem::path logsRoot;
        // A variable of the process environment.
        platform::RequiredFunction<std::optional<std::string>(const std::string&)> environmentVariable;
        // The process's one-time logging set-up.
        platform::RequiredFunction<void(const common::logging::LoggingStartValues&)> setUpLogging;
        // Starts the crash-report client with the filled options.
        platform::RequiredFunction<void(platform::crash::Options)> startCrashReporting;
        // The telemetry API destination for a base address and the service headers; may give null.
        platform::RequiredFunction<std::shared_ptr<const common::telemetry::TelemetryDestination>(
            const std::string& baseUrl, const Headers& headers)>
            makeTelemetryApiDestination;
        // The flow of the run type; null when there is none.
        platform::RequiredFunction<std::shared_ptr<AppFlow>(const FlowContext&)> makeFlow;
        // Makes and shows the main window.
        platform::RequiredFunction<void(const MainWindowConfiguration&, MainWindowContent)> showMainWindow;
        // How the silent run's observer of the app state ends the process.
        SilentRunExit silentRunExit;
    };
    // What a process may lack, one per feature, each built by a function of its own at the program's root.
    struct Features {
        std::optional<SelfUpdateFeature> selfUpdate;
    };

    // Marks a run started by the development tools' preview: the launch does nothing more.
    static constexpr const char* kPreviewRunVariable = "TAVIT_RUNNING_FOR_PREVIEWS";
    static constexpr const char* kClusterIdPlaceholder = "%clusterId%";
    static constexpr const char* kClusterId = "eu1";

    explicit AppDelegate(Required required, Features features = {});

    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
    bool applicationShouldTerminateAfterLastWindowClosed() const override { return true; }

    // The stored computer id (even an empty one); on first use a new lower-case UUID, logged and stored.
    std::string getOrInitComputerId();
    void createMainWindow(MainWindowContent content);
    // Hands the app state's views to the silent observer instead of a window, from now on.
    void runSilently();
    // The main menu's update item: starts the updater when it has not started and checks now, as a check
    // the user asked for. Nothing without an updater.
    void checkForUpdates();

    const std::shared_ptr<AppState>& appState() const { return appState_; }
    common::environment::Environment environment() const { return environment_; }
    common::logmeta::LogLevel logLevel() const { return logLevel_; }
    const std::optional<MainWindowConfiguration>& window() const { return window_; }
    AppFlow* appFlow() const { return appFlow_.get(); }

    // "https://<API host>/eu1/api/v0.5/" and the others of the environment.
    static std::string telemetryBaseUrl(common::environment::Environment environment,
                                        const common::endpoints::ServiceApiHosts& hosts);
    // The production host in production, the staging host elsewhere, with "/global/api/".
    static std::string globalApiBaseUrl(common::environment::Environment environment,
                                        const common::endpoints::ServiceApiHosts& hosts);
    // "Tavit" in production, "Tavit (<environment>)" elsewhere.
    static std::string windowTitle(common::environment::Environment environment);
    // The version guard's message for the two version texts.
    static std::string versionMismatchMessage(const std::string& appVersion, const std::string& addinVersion);

  private:
    // Holds the flow itself rather than the delegate, so that the task never outlives what it touches.
    static platform::async::Task<void> startFlow(std::shared_ptr<AppFlow> flow);

    Required deps_;
    platform::log::Logger log_;
    // The logger that the silent observer holds weakly, so that it never keeps the delegate's parts alive.
    std::shared_ptr<const platform::log::Logger> silentLog_;
    std::shared_ptr<AppFlow> appFlow_;
    std::optional<MainWindowConfiguration> window_;
    common::environment::Environment environment_;
    common::logmeta::LogLevel logLevel_;
    std::shared_ptr<SelfUpdateController> standardUpdater_;
    std::shared_ptr<AppState> appState_;
    AppState::Subscription silentRunSubscriber_;
};

}  // namespace tavit::app::shell
