#include "tavit/app/shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "AppFixture.h"
#include "tavit/app/telemetry/TavitApiTelemetryDestination.h"
#include "tavit/app/telemetry/TelemetryAppEvents.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/logging/FileLogHandler.h"
#include "tavit/common/telemetry/FileTelemetryDestination.h"
#include "tavit/files/FileManager.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/LoggingSystem.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"

namespace tavit::app::shell {
namespace {

namespace fs = std::filesystem;
using common::environment::Environment;
using platform::settings::ArgumentDomain;
using platform::settings::UserDefaults;

// Every logger of the process writes here; a test reads the records made since it began.
const std::shared_ptr<platform::log::CaptureLogHandler>& capture() {
    // The static initializer runs on the first call only, so the logging system is bootstrapped
    // once per process however many tests ask for the handler. The factory ignores the logger's
    // label and returns the same handler for all of them.
    static const auto handler = [] {
        auto made = std::make_shared<platform::log::CaptureLogHandler>();
        platform::log::LoggingSystem::bootstrap([made](const std::string&) { return made; });
        return made;
    }();
    return handler;
}

// Reports success for each write and keeps nothing. Its distinct type lets a test tell by
// dynamic_cast where the delegate placed the destination it got from makeTelemetryApiDestination.
class AcceptingDestination final : public common::telemetry::TelemetryDestination {
  public:
    platform::async::Task<bool> write(common::telemetry::AnyTelemetryWritable, bool) const override {
        co_return true;
    }
};

// Counts its starts in an int owned by the fixture, because the flow itself is given away to the
// delegate. That int must outlive the flow.
class RecordingFlow final : public AppFlow {
  public:
    explicit RecordingFlow(int* starts) : starts_(starts) {}
    platform::async::Task<void> start() override {
        ++*starts_;
        co_return;
    }

  private:
    int* starts_;
};

class AppDelegateTest : public ::testing::Test {
  protected:
    // Records of earlier tests stay in the shared handler, so the count taken here marks where
    // this test's own records begin.
    void SetUp() override { firstRecord_ = capture()->records().size(); }
    // Runs after the test body's locals, the delegate among them, are destroyed, but while the
    // fixture's members still exist. Work left on the loop is run first and the scope is closed
    // after it.
    void TearDown() override {
        loop_.run_until_idle();
        scope_.close();
    }

    // Builds a full set of launch inputs around the temporary folder. The callbacks capture
    // `this`, so the result must not outlive the fixture. Each call points at the same prefs
    // folder, which is how a second delegate finds what the first one stored. The default add-in
    // version 3967 equals the bundle's CFBundleVersion; another number makes the launch end in the
    // version mismatch.
    AppDelegate::Required dependencies(std::vector<std::string> arguments = {},
                                       std::int64_t addinProjectVersion = 3967) {
        common::endpoints::ServiceEndpoints endpoints;
        // The order is production, staging, test. The environment cases below rely on it: auth2
        // and stage both resolve to the second address.
        endpoints.serviceApi = {"https://api.prod.example", "https://api.staging.example",
                                "https://api.test.example"};
        endpoints.appCrashReportDsn = "https://0a1b2c@crash.example/42";
        return {
            .settings = AppSettings(UserDefaults(
                kAppSettingsDomain,
                {.folder = folder_.path() / "prefs", .arguments = ArgumentDomain::parse(arguments)})),
            .bundlePath = bundle_.path(),
            .locations =
                platform::system::Locations({folder_.path() / "home", folder_.path() / "root", "/tmp"}),
            .endpoints = endpoints,
            .addinBuildInfo = {addinProjectVersion, "1.14.1", testing::kIdentity, testing::kCommit,
                               "release/v1.14.1", "release",
                               common::environment::BuildConfiguration::release},
            .systemInfo = platform::system::SystemInfo(platform::system::SystemInfoOverrides{
                std::nullopt, platform::system::OperatingSystemVersion{14, 2, 1}, std::nullopt}),
            .main = loop_,
            .scope = scope_,
            .telemetryTasks = {&loop_, &scope_},
            .logsRoot = folder_.path() / "logs",
            .environmentVariable = [this](const std::string& name) -> std::optional<std::string> {
                // Answers for the preview variable alone and reports other names as unset, so a
                // variable set on the machine running the tests cannot leak in here. The member is
                // read at the time of the call, so a test can set it before making the delegate.
                return name == AppDelegate::kPreviewRunVariable ? previewVariable : std::nullopt;
            },
            .setUpLogging =
                [this](const common::logging::LoggingStartValues& values) { loggingValues = values; },
            .startCrashReporting =
                [this](platform::crash::Options options) { crashOptions = std::move(options); },
            .makeTelemetryApiDestination =
                [this](const std::string& baseUrl, const Headers& headers) {
                    // Plain assignment, so after several launches in one test these members
                    // describe the latest one. The same holds for the flow context below.
                    telemetryBaseUrl = baseUrl;
                    telemetryHeaders = headers;
                    return std::make_shared<const AcceptingDestination>();
                },
            .makeFlow =
                [this](const FlowContext& context) {
                    flowContext = context;
                    return std::make_shared<RecordingFlow>(&flowStarts);
                },
            .showMainWindow = [this](const MainWindowConfiguration& configuration,
                                     MainWindowContent) { windows.push_back(configuration); },
            .silentRunExit = {.writeOut = {}, .exit = [this](int status) { silentExits.push_back(status); }},
        };
    }

    // Copies the texts of the records from firstRecord_ on, so moving firstRecord_ forward hides
    // everything logged before that point.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        const auto records = capture()->records();
        for (std::size_t i = firstRecord_; i < records.size(); ++i) {
            texts.push_back(records[i].message);
        }
        return texts;
    }
    // Matches a whole message, not a part of one.
    bool logged(const std::string& text) const {
        const auto texts = messages();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // Returns what follows the prefix in the first message that starts with it, or nullopt if
    // there is none. "Computer identifier is abc" with the prefix "Computer identifier is " gives
    // "abc".
    std::optional<std::string> loggedWithPrefix(const std::string& prefix) const {
        for (const std::string& text : messages()) {
            // Searching backwards from position 0 can match only at the start, so this is a
            // starts-with test that does not scan the rest of the text.
            if (text.rfind(prefix, 0) == 0) {
                return text.substr(prefix.size());
            }
        }
        return std::nullopt;
    }
    // Writes through a separate UserDefaults on the same domain and folder that dependencies()
    // uses. Call it before the delegate is made, so the value looks like one left by an earlier
    // launch.
    void setStored(const std::string& key, platform::settings::Json value) {
        UserDefaults(kAppSettingsDomain, {.folder = folder_.path() / "prefs", .arguments = ArgumentDomain()})
            .set(key, std::move(value));
    }

    testing::TemporaryFolder folder_;
    // Must stay declared after folder_, since its path is built from it. It lies below the "root"
    // folder that is also handed to Locations.
    testing::TemporaryBundle bundle_{{}, folder_.path() / "root" / "Applications" / "Tavit.app"};
    platform::async::ManualMainLoop loop_;
    // Declared after loop_ and therefore destroyed before it.
    platform::async::AsyncScope scope_{"app"};
    std::size_t firstRecord_ = 0;

    std::optional<std::string> previewVariable;
    // Stays empty until setUpLogging is called, so has_value() tells whether a launch got that
    // far. The crash options and the flow context work the same way.
    std::optional<common::logging::LoggingStartValues> loggingValues;
    std::optional<platform::crash::Options> crashOptions;
    std::string telemetryBaseUrl;
    Headers telemetryHeaders;
    std::optional<FlowContext> flowContext;
    int flowStarts = 0;
    std::vector<MainWindowConfiguration> windows;
    std::vector<int> silentExits;
};

// Looks at length and alphabet: 36 characters, each a digit, a hyphen or a letter from a to f. An
// upper-case "A" fails, which is the point of the check. The cast is needed because isdigit is
// undefined for a negative char.
bool isLowerCaseUuid(const std::string& text) {
    return text.size() == 36 && std::all_of(text.begin(), text.end(), [](char c) {
               return c == '-' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
           });
}

TEST_F(AppDelegateTest, FirstLaunchStoresALowerCaseComputerIdAndTheNextReusesItWithANewInstanceId) {
    AppDelegate first(dependencies());
    first.applicationDidFinishLaunching();
    // Reads the setting through a fresh UserDefaults, so the check is on what reached the store
    // and not on what the delegate holds in memory.
    const auto stored =
        UserDefaults(kAppSettingsDomain, {.folder = folder_.path() / "prefs", .arguments = ArgumentDomain()})
            .get<std::string>(kComputerIdKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(isLowerCaseUuid(*stored)) << *stored;
    EXPECT_TRUE(logged("No existing computer ID found. Generated a new one: " + *stored));
    // Both sides are optionals, so a missing log line shows up as a mismatch with the stored
    // identifier.
    EXPECT_EQ(loggedWithPrefix("Computer identifier is "), stored);
    // A copy, because the second launch overwrites flowContext.
    const FlowContext firstContext = *flowContext;
    EXPECT_TRUE(isLowerCaseUuid(firstContext.instanceId));

    // Moves the start past the first launch; otherwise its "Generated a new one" line would still
    // be found by the check after the second launch.
    firstRecord_ = capture()->records().size();
    AppDelegate second(dependencies());
    second.applicationDidFinishLaunching();
    EXPECT_FALSE(loggedWithPrefix("No existing computer ID found.").has_value());
    EXPECT_EQ(flowContext->computerId, *stored);
    EXPECT_NE(flowContext->instanceId, firstContext.instanceId);
    EXPECT_EQ(loggedWithPrefix("Instance identifier is "), flowContext->instanceId);
}

TEST_F(AppDelegateTest, AnEmptyStoredComputerIdIsKept) {
    setStored(kComputerIdKey, "");
    AppDelegate delegate(dependencies());
    // The key is present, so its text is returned as it stands; a new identifier is generated only
    // when nothing is stored.
    EXPECT_EQ(delegate.getOrInitComputerId(), "");
}

TEST_F(AppDelegateTest, EnvironmentChoosesTelemetryBaseAndWindowTitle) {
    // Each row holds the environment, the telemetry base and the window title. auth2 and stage
    // share a host and differ in the path, and production alone has a title without the
    // environment in brackets.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"auth2", "https://api.staging.example/eu1/development2/", "Tavit (auth2)"},
        {"production", "https://api.prod.example/eu1/api/v0.5/", "Tavit"},
        {"stage", "https://api.staging.example/eu1/api/development/", "Tavit (stage)"},
        {"test", "https://api.test.example/eu1/api/development/", "Tavit (test)"},
    };
    for (const auto& [environment, base, title] : cases) {
        // The list grows with each launch, so it is emptied to let the size check below mean one
        // window per launch.
        windows.clear();
        AppDelegate delegate(dependencies({"-TavitEnvironment", environment}));
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(telemetryBaseUrl, base) << environment;
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].title, title);
        EXPECT_EQ(windows[0].width, 480);
        EXPECT_EQ(windows[0].height, 300);
        // The global address has two outcomes only: the production host for production and the
        // staging host for the rest. That includes test, although its telemetry goes to the test
        // host.
        EXPECT_EQ(flowContext->globalApiBaseUrl, environment == "production"
                                                     ? "https://api.prod.example/global/api/"
                                                     : "https://api.staging.example/global/api/");
    }
}

TEST_F(AppDelegateTest, LaunchHandsItsValuesToLoggingCrashReportingTelemetryAndTheFlow) {
    AppDelegate delegate(dependencies({"-TavitEnvironment", "auth2", "-TavitLogLevel", "info"}));
    delegate.applicationDidFinishLaunching();

    ASSERT_TRUE(loggingValues.has_value());
    EXPECT_EQ(loggingValues->component, common::logmeta::Component::app);
    EXPECT_EQ(loggingValues->environment, Environment::auth2);
    EXPECT_EQ(loggingValues->logLevel, common::logmeta::LogLevel::info);
    EXPECT_EQ(loggingValues->marketingVersion, "1.14.1");
    EXPECT_EQ(loggingValues->buildNumber, 3967);
    ASSERT_TRUE(flowContext.has_value());
    // One launch has one instance identifier. Logging, the client header, both kinds of telemetry
    // data and the flow are all compared with the same value in this test.
    EXPECT_EQ(loggingValues->instanceId, flowContext->instanceId);

    ASSERT_TRUE(crashOptions.has_value());
    EXPECT_EQ(crashOptions->dsn, "https://0a1b2c@crash.example/42");
    EXPECT_EQ(crashOptions->environment, "auth2");
    EXPECT_EQ(crashOptions->dist, "release");

    const std::string instanceId = flowContext->instanceId;
    // The version header joins marketing version and build number, so 1.14.1 and 3967 give
    // "1.14.1.3967". The client id is the per-launch instance identifier, not the stored computer
    // identifier.
    const Headers headers{{"x-tavitapp-version", "TavitForMac/1.14.1.3967"}, {"x-client-id", instanceId}};
    EXPECT_EQ(telemetryHeaders, headers);
    EXPECT_EQ(flowContext->serviceHeaders, headers);
    const auto& telemetry = *flowContext->telemetryClient;
    ASSERT_EQ(telemetry.destinations().size(), 2u);
    // Order counts: the API destination comes first and the file destination second.
    EXPECT_NE(dynamic_cast<const AcceptingDestination*>(telemetry.destinations()[0].get()), nullptr);
    EXPECT_NE(
        dynamic_cast<const common::telemetry::FileTelemetryDestination*>(telemetry.destinations()[1].get()),
        nullptr);
    EXPECT_EQ(telemetry.appEventsSource(), "integrations-tfm");
    EXPECT_EQ(telemetry.appEventsCommonData(),
              (common::telemetry::TelemetryAppEventsCommonData{"mac", "1.14.1.3967", flowContext->computerId,
                                                               instanceId}));
    EXPECT_EQ(telemetry.trackingEventsCommonData(), (common::telemetry::TelemetryTrackingEventsCommonData{
                                                        "tavit-for-mac", std::nullopt, instanceId}));
    // The system version text comes from the override in dependencies(): 14, 2 and 1 become
    // "14.2.1".
    EXPECT_EQ(telemetry.trackingEventsUserData(), (common::telemetry::TelemetryTrackingEventsUserData{
                                                      "1.14.1.3967", flowContext->computerId, "14.2.1"}));

    const std::vector<std::string> expectedOrder = {
        "Tavit app version 1.14.1 (3967)",
        "Environment is auth2",
        "Computer identifier is " + flowContext->computerId,
        "Instance identifier is " + instanceId,
        "Git branch is release/v1.14.1",
        "Git commit is " + std::string(testing::kCommit),
        "Application started in UI mode from " + bundle_.path().string() + ". Run type: standard",
    };
    auto texts = messages();
    auto at = texts.begin();
    for (const std::string& expected : expectedOrder) {
        // Each search begins at the previous hit, so the lines must appear in this order while
        // other messages may stand between them.
        at = std::find(at, texts.end(), expected);
        ASSERT_NE(at, texts.end()) << expected;
    }
    EXPECT_EQ(flowContext->runType, RunType::standard);
    // Compares pointers: the flow must receive the very state object the delegate exposes, or its
    // views would not reach the window or the silent-run observer.
    EXPECT_EQ(flowContext->appState, delegate.appState());
}

TEST_F(AppDelegateTest, ApplicationAndAddinVersionsMustMatch) {
    // EXPECT_DEATH runs the block in a child process, so the launch can end that process without
    // ending the test run. The text is a regular expression matched against stderr, hence the
    // escaped dots. The bundle says 3967 while the add-in is given 3970.
    EXPECT_DEATH(
        {
            AppDelegate delegate(dependencies({}, 3970));
            delegate.applicationDidFinishLaunching();
        },
        "Application and add-in versions don't match\\. Please, update `AddinBuildInfo` values "
        "`marketingVersion` "
        "and `projectVersion` manually\\.\nApplication version: 1\\.14\\.1\\.3967\nAdd-in version: "
        "1\\.14\\.1\\.3970");
}

TEST_F(AppDelegateTest, SilentRunHasNoWindowAndResumedInstallRunsTheInstallFlow) {
    // The stored flag is what turns the run type from standard to install; the argument below
    // decides only that the run is silent.
    setStored(kResumeInstallAfterFullDiskAccessKey, true);
    AppDelegate delegate(dependencies({"-Silent", "YES"}));
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(windows.empty());
    EXPECT_FALSE(delegate.window().has_value());
    EXPECT_TRUE(
        logged("Application started in silent mode from " + bundle_.path().string() + ". Run type: install"));
    EXPECT_TRUE(
        logged("Resuming installation after Full Disk Access setup interrupted the previous launch."));
    EXPECT_EQ(flowContext->runType, RunType::install);
    // The silent run's observer follows the app state in place of a window.
    delegate.appState()->setActiveView(AppState::Error{"Installation failed", "", "", std::nullopt});
    // Runs the observer's reaction to the Error view. A failed run must ask for exit once, with
    // status 1; here exit merely appends the status, so the test carries on.
    loop_.run_until_idle();
    EXPECT_EQ(silentExits, std::vector<int>{1});
}

TEST_F(AppDelegateTest, TheFlowStartsOnTheMainLoopAfterTheLaunchCallbackReturned) {
    AppDelegate delegate(dependencies());
    delegate.applicationDidFinishLaunching();
    // A start made from inside the launch callback would already show 1 here. The launch only
    // queues it, and the count rises once the loop runs.
    EXPECT_EQ(flowStarts, 0);
    loop_.run_until_idle();
    EXPECT_EQ(flowStarts, 1);
}

TEST_F(AppDelegateTest, APreviewRunStartsNothing) {
    previewVariable = "1";
    AppDelegate delegate(dependencies());
    delegate.applicationDidFinishLaunching();
    // The loop is run as well, so that a launch which merely queued its work would be caught too.
    loop_.run_until_idle();
    EXPECT_FALSE(loggingValues.has_value());
    EXPECT_FALSE(crashOptions.has_value());
    EXPECT_FALSE(flowContext.has_value());
    EXPECT_TRUE(windows.empty());
    EXPECT_EQ(AppState::ActiveView(AppState::loadingView()), delegate.appState()->activeView());
}

TEST_F(AppDelegateTest, QuitAppTerminatesThroughTheDelegateOnTheMainThread) {
    int loopStops = 0;
    Application application(loop_, [&] { ++loopStops; });
    AppDelegate delegate(dependencies());
    application.setDelegate(&delegate);
    // Two quit requests are queued before the loop runs, to show that the second one changes
    // nothing: the loop is stopped once and the shutdown line is logged once.
    auto handle = scope_.spawn(loop_, quitApp(application));
    auto again = scope_.spawn(loop_, quitApp(application));
    loop_.run_until_idle();
    EXPECT_TRUE(application.isTerminated());
    EXPECT_EQ(loopStops, 1);
    const auto texts = messages();
    // Counts instead of using logged(), which could not tell one shutdown message from two.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Application will shutdown."), 1);
}

TEST_F(AppDelegateTest, ClosingTheLastWindowQuits) {
    int loopStops = 0;
    Application application(loop_, [&] { ++loopStops; });
    AppDelegate delegate(dependencies());
    application.setDelegate(&delegate);
    // Posted instead of called directly, so that the notice arrives while the loop is running.
    loop_.post([&] { application.lastWindowClosed(); });
    loop_.run_until_idle();
    EXPECT_EQ(loopStops, 1);
    EXPECT_TRUE(logged("Application will shutdown."));
}

// A flow that shows its end and only then records its event and logs its last line, as the install flow
// does.
platform::async::Task<void> installThenRecord(FlowContext context, platform::log::Logger log) {
    context.appState->setActiveView(AppState::Wait{"Installing Tavit", "Please wait..."});
    // A silent run takes this view as its end. The event and the log line below come after it, so
    // they reach their targets only if the exit waits for them.
    context.appState->setActiveView(AppState::Finished{"Installation finished", "Tavit is ready.",
                                                       ActionButton("Open Onboarding", {}, {}, {})});
    context.telemetryClient->record(app::telemetry::TelemetryAppEvents::Installed());
    log.info("Installed version 1.14.1 of the add-in.");
    co_return;
}

// Takes the context by value: a coroutine keeps its parameters in its own frame, so the context
// stays valid if the task is resumed after the caller's copy is gone.
platform::async::Task<void> showMainMenu(FlowContext context) {
    context.appState->setActiveView(AppState::Main{{ActionButton("Check installation", {}, {}, {})}});
    co_return;
}

// Lets a test supply the flow's body as a function. run_ keeps the function and its captures alive
// as long as the flow, and start() is no coroutine itself but hands on the task that run_ returns.
class ScriptedFlow final : public AppFlow {
  public:
    explicit ScriptedFlow(std::function<platform::async::Task<void>()> run) : run_(std::move(run)) {}
    platform::async::Task<void> start() override { return run_(); }

  private:
    std::function<platform::async::Task<void>()> run_;
};

// Adds what a silent run needs to be judged at its end: a server that records telemetry requests,
// a real log file, and copies of both taken when exit is called.
class SilentAppDelegateTest : public AppDelegateTest {
  protected:
    // Starts from dependencies() with the silent argument and replaces the exit, the telemetry
    // tasks and the API destination.
    AppDelegate::Required silentDependencies() {
        auto deps = dependencies({"-Silent", "YES"});
        deps.silentRunExit = {
            .writeOut = [this] { return writeOutTelemetryAndLog(&telemetryScope_, fileLogger_); },
            .exit =
                [this](int status) {
                    // This exit returns instead of ending the process, so the requests and the log
                    // file are copied at once. Whatever arrives later is absent from the copies,
                    // which is how a premature exit shows.
                    exitStatus = status;
                    requestsAtExit = standIn_.requests();
                    logFileAtExit = platform::files::FileManager::default_manager()
                                        .contents(fileLogger_->fileURL())
                                        .value();
                }};
        // Telemetry gets a scope of its own, the same one that writeOut is handed above, so its
        // pending sends are kept apart from the flow and other work in scope_.
        deps.telemetryTasks = {&loop_, &telemetryScope_};
        deps.makeTelemetryApiDestination = [this](const std::string&, const Headers& headers) {
            return std::make_shared<const app::telemetry::TavitApiTelemetryDestination>(
                standIn_.url("/eu1/api/v0.5/"), headers, io_,
                platform::http::TlsTrust::only(standIn_.authority().certificatePem()));
        };
        return deps;
    }

    standins::service::ServiceStandIn standIn_;
    platform::http::IoThread io_;
    std::shared_ptr<common::logging::FileLogger> fileLogger_ = std::make_shared<common::logging::FileLogger>(
        common::logmeta::Component::app, folder_.path() / "file-logs", std::chrono::system_clock::now(),
        kAppSettingsDomain);
    // Declared after the server, the I/O thread and the file logger, so it is destroyed before
    // them.
    platform::async::AsyncScope telemetryScope_{"telemetry"};
    std::optional<int> exitStatus;
    std::vector<standins::service::RecordedRequest> requestsAtExit;
    std::string logFileAtExit;
};

TEST_F(SilentAppDelegateTest, ASilentInstallWritesItsEventAndLastLogLineBeforeItExitsWithZero) {
    // Slow enough that an exit which does not wait for the event would come first.
    standIn_.on("POST", "/eu1/api/v0.5/telemetry",
                standins::service::Reply::withStatus(204).after(std::chrono::milliseconds(200)));
    auto deps = silentDependencies();
    // This logger does not go through capture(). Its handler writes to fileLogger_, so the flow's
    // last line has to be looked for in the log file and not among the captured messages.
    const platform::log::Logger flowLog(
        "InstallFlow",
        std::make_shared<common::logging::FileLogHandler>(
            platform::log::Level::info, platform::log::Metadata{}, "InstallFlow", fileLogger_, std::nullopt));
    deps.makeFlow = [flowLog](const FlowContext& context) {
        // The context and the logger are captured by value, because the function runs after
        // makeFlow has returned.
        return std::make_shared<ScriptedFlow>(
            [context, flowLog] { return installThenRecord(context, flowLog); });
    };
    AppDelegate delegate(std::move(deps));
    delegate.applicationDidFinishLaunching();
    // The reply takes 200 ms and involves real network work, so the loop can be idle while the
    // send is still pending. Waiting for the exit status covers that gap.
    tavit::testing::waitUntil(loop_, [&] { return exitStatus.has_value(); });

    EXPECT_EQ(exitStatus, 0);
    ASSERT_EQ(requestsAtExit.size(), 1u);
    EXPECT_NE(requestsAtExit[0].body.find("\"integrations-tfm-installed\""), std::string::npos);
    EXPECT_NE(logFileAtExit.find("Installed version 1.14.1 of the add-in."), std::string::npos)
        << logFileAtExit;
    // The flow sets this title only as a view and never logs it, so the line shows that the silent
    // run reports views to the log.
    EXPECT_TRUE(logged("Installation finished"));
    // A silent run ends through silentRunExit and not through the application's own termination,
    // which is what logs this line.
    EXPECT_FALSE(logged("Application will shutdown."));
}

// No resume flag is stored, so the run type is standard. The main menu waits for a user's choice,
// which a silent run cannot get, so it must end with status 1 and not hang.
TEST_F(SilentAppDelegateTest, ASilentStandardRunExitsWithOneAtTheMainMenu) {
    auto deps = silentDependencies();
    deps.makeFlow = [](const FlowContext& context) {
        return std::make_shared<ScriptedFlow>([context] { return showMainMenu(context); });
    };
    AppDelegate delegate(std::move(deps));
    delegate.applicationDidFinishLaunching();
    tavit::testing::waitUntil(loop_, [&] { return exitStatus.has_value(); });
    EXPECT_EQ(exitStatus, 1);
    EXPECT_TRUE(logged("The \"standard\" run type is not supported in the silent mode. Exiting."));
    EXPECT_TRUE(windows.empty());
    EXPECT_FALSE(logged("Application will shutdown."));
}

}  // namespace
}  // namespace tavit::app::shell
