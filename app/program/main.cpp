// The app's program: the GLib main loop as the main thread's run loop, the application object with its
// delegate, and the process-wide services the delegate starts (logging, crash reporting, HTTP).
#include <glib.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Flows.h"
#include "WindowSnapshot.h"
#include "tavit/app/shell/AppDelegate.h"
#include "tavit/app/shell/Application.h"
#include "tavit/app/telemetry/TavitApiTelemetryDestination.h"
#include "tavit/app/ui/AppStyle.h"
#include "tavit/app/ui/BundleStringTable.h"
#include "tavit/app/ui/ContentView.h"
#include "tavit/app/ui/ErrorDetailSheetView.h"
#include "tavit/app/ui/MenuActions.h"
#include "tavit/app/update/SelfUpdateController.h"
#include "tavit/app/updateui/GtkUpdaterWindows.h"
#include "tavit/app/window/MainMenu.h"
#include "tavit/app/window/MainWindow.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/async/Runtime.h"
#include "tavit/common/crashreport/CrashReportingEnd.h"
#include "tavit/common/crashreport/SentryLogHandler.h"
#include "tavit/common/environment/Bundle.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/crypto/Ed25519.h"
#include "tavit/gtk/DisplayOpening.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/gtk/GlDriverLeakCheck.h"
#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/gtk/ViewRenderer.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/Session.h"
#include "tavit/log/WholeLines.h"
#include "tavit/webkitgtk/GtkFilePanels.h"

namespace {

namespace fs = std::filesystem;
using namespace tavit;

// The bundle that holds the running executable ("<bundle>/Contents/MacOS/Tavit"); the executable's own
// folder when it does not sit inside a bundle.
fs::path mainBundlePath() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    const fs::path macOS = executable.parent_path();
    if (macOS.filename() == "MacOS" && macOS.parent_path().filename() == "Contents") {
        return macOS.parent_path().parent_path();
    }
    return macOS;
}

// The values of the bundle's named colours ("Colors.json": name to "#RRGGBB"); none when the file is
// missing or unreadable, and the toolkit's own colours show.
std::map<std::string, platform::view::Color> namedColors(const fs::path& resources) {
    std::map<std::string, platform::view::Color> colors;
    std::ifstream in(resources / "Colors.json", std::ios::binary);
    if (!in) {
        return colors;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        const common::Json catalogue = common::parseJsonText(text);
        if (!catalogue.is_object()) {
            return colors;
        }
        for (auto entry = catalogue.begin(); entry != catalogue.end(); ++entry) {
            if (entry.value().is_string()) {
                colors.emplace(entry.key(), platform::view::Color{entry.value().get<std::string>()});
            }
        }
    } catch (const std::exception& error) {
        platform::log::write_whole_lines(
            stderr, std::string("Unable to read the bundle's colours: ") + error.what() + "\n");
    }
    return colors;
}

// This program's build: the deployment's add-in build with the versions the program was built as.
common::environment::AddinBuildInfo programBuildInfo() {
    common::environment::AddinBuildInfo info = common::environment::AddinBuildInfo::current();
    info.projectVersion = TAVIT_APP_PROJECT_VERSION;
    info.marketingVersion = TAVIT_APP_MARKETING_VERSION;
    return info;
}

// The key the app's updates must be signed with: the build's, or outside production the one named by
// TAVIT_APP_UPDATE_TEST_KEY (the demo's and the tests' own releases).
std::optional<platform::crypto::Ed25519PublicKey> appUpdateKey(common::environment::Environment environment) {
    const char* testKey = std::getenv("TAVIT_APP_UPDATE_TEST_KEY");
    if (environment != common::environment::Environment::production && testKey && *testKey) {
        return platform::crypto::ed25519_public_key_from_hex(testKey);
    }
    return platform::crypto::ed25519_public_key_from_hex(TAVIT_APP_UPDATE_PUBLIC_KEY);
}

// The app's own updates: the self-update controller of the environment, over the feed of the deployment and
// the process's session, its state kept in the app's settings, started, and ending the app through
// `application` when it relaunches.
app::shell::SelfUpdateFeature selfUpdateFeature(const common::endpoints::ServiceEndpoints& endpoints,
                                                const common::environment::AddinBuildInfo& buildInfo,
                                                const std::vector<std::string>& arguments,
                                                const platform::http::Session& session,
                                                const platform::settings::UserDefaults& appDefaults,
                                                platform::async::Executor& main,
                                                platform::async::Runtime& runtime,
                                                app::shell::Application& application) {
    return {[&endpoints, &buildInfo, &arguments, &session, &appDefaults, &main, &runtime,
             &application](common::environment::Environment updaterEnvironment) {
        const common::environment::Bundle bundle(mainBundlePath());
        app::update::SelfUpdateController::Optional optional;
        optional.hostDisplayVersion = buildInfo.marketingVersion;
        optional.scheduledChecks.emplace(app::update::SelfUpdateController::ScheduledChecks{
            app::update::UpdaterSettings(appDefaults), runtime.clock()});
        optional.installation.emplace(app::update::SelfUpdateController::Installation{
            .installer = std::make_shared<const app::update::AppUpdateInstaller>(
                app::update::AppUpdateInstaller::Options{
                    .bundlePath = mainBundlePath(),
                    .bundleIdentifier = bundle.infoString("CFBundleIdentifier").value_or(""),
                    .publicKey = appUpdateKey(updaterEnvironment),
                    .session = session,
                    .work = runtime.utility()}),
            .relaunchArguments = arguments,
            .terminate = [&application] { application.terminate(); }});
        auto updater = app::update::SelfUpdateController::make(
            std::make_shared<app::update::AppUpdaterDelegate>(updaterEnvironment, endpoints.web),
            {.configuredFeedUrl = endpoints.web.productionWeb + "/tavit-for-mac/appcast.xml",
             .hostVersion = std::to_string(buildInfo.projectVersion),
             .session = session,
             .main = main,
             .scope = runtime.scope(),
             .now = [] { return std::chrono::system_clock::now(); }},
            std::move(optional));
        updater->startUpdater();
        return updater;
    }};
}

// The update windows, with their questions answered by the demo's script when TAVIT_UPDATE_ANSWERS names
// the buttons to press in turn ("Check Automatically,Install"): each is pressed a moment after its window
// shows, as a person would.
class ScriptedUpdaterWindows final : public app::update::UpdaterUserInterface {
  public:
    ScriptedUpdaterWindows(std::shared_ptr<app::updateui::GtkUpdaterWindows> windows, std::string answers)
        : windows_(std::move(windows)) {
        std::size_t start = 0;
        while (start <= answers.size()) {
            const std::size_t end = std::min(answers.find(',', start), answers.size());
            answers_.push_back(answers.substr(start, end - start));
            start = end + 1;
        }
    }

    platform::async::Task<bool> askPermission() override {
        auto answer = windows_->askPermission();
        pressNext();
        return answer;
    }
    platform::async::Task<app::update::UpdateChoice> showUpdateFound(
        app::update::UpdateOffer offer) override {
        auto answer = windows_->showUpdateFound(std::move(offer));
        pressNext();
        return answer;
    }
    void showProgress(app::update::UpdatePhase phase) override { windows_->showProgress(phase); }
    void closeProgress() override { windows_->closeProgress(); }
    platform::async::Task<void> showMessage(std::string title, std::string text) override {
        platform::log::write_whole_lines(stdout, "Update message: " + title + " " + text + "\n");
        auto answer = windows_->showMessage(std::move(title), std::move(text));
        pressNext("OK");
        return answer;
    }

  private:
    // The windows show when their task starts: the press waits half a second on the main loop.
    void pressNext(std::string fallback = {}) {
        std::string label = fallback;
        if (next_ < answers_.size()) {
            label = answers_[next_++];
        }
        if (label.empty()) {
            return;
        }
        using Press = platform::gtk::HandedData<
            std::pair<std::weak_ptr<app::updateui::GtkUpdaterWindows>, std::string>>;
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 500,
            +[](gpointer data) -> gboolean {
                auto* pending = &Press::of(data);
                if (auto windows = pending->first.lock()) {
                    // Pressed first: the press runs what it starts, whose own output comes before this line.
                    const bool pressed = windows->press(pending->second);
                    platform::log::write_whole_lines(stdout, "Pressed \"" + pending->second + "\": " +
                                                                 (pressed ? "yes" : "no button") + "\n");
                }
                return G_SOURCE_REMOVE;
            },
            Press::hand_over(
                std::make_unique<std::pair<std::weak_ptr<app::updateui::GtkUpdaterWindows>, std::string>>(
                    windows_, label)),
            &Press::destroy);
    }

    std::shared_ptr<app::updateui::GtkUpdaterWindows> windows_;
    std::vector<std::string> answers_;
    std::size_t next_ = 0;
};

// The app's window as the program shows it: the GTK window, the content view over the app state with the
// error details as sheets of the window, and the demo's screenshot when one is asked for. It lives until
// the run loop has ended: closing the window only hides it.
struct AppWindow {
    std::unique_ptr<app::window::MainWindow> window;
    std::unique_ptr<app::ui::ContentView> content;
    std::unique_ptr<app::program::WindowSnapshot> snapshot;
    std::shared_ptr<app::ui::MenuActions> menuActions;

    // `application` outlives the window: the window is closed before the application ends.
    void show(const app::shell::MainWindowConfiguration& configuration, app::shell::MainWindowContent shown,
              platform::async::Runtime& runtime, app::shell::Application& application,
              const app::program::AppFlows& flows, const app::ui::Texts& texts,
              std::function<void()> checkForUpdates) {
        const std::shared_ptr<app::ui::TavitUtil> tavitUtil = flows.tavitUtil();
        const fs::path resources = mainBundlePath() / "Contents" / "Resources";
        platform::gtk::set_named_colors(namedColors(resources));
        platform::gtk::set_font_faces(
            {{app::ui::AppFont::kMedium, {app::ui::AppFont::kFamily, app::ui::AppFont::kMediumWeight}},
             {app::ui::AppFont::kRegular, {app::ui::AppFont::kFamily, app::ui::AppFont::kRegularWeight}}});
        window = std::make_unique<app::window::MainWindow>(
            configuration, [&application] { application.lastWindowClosed(); });
        const app::ui::UiContext ui{runtime.main(), runtime.scope(), runtime.clock()};
        app::ui::ViewDependencies dependencies{
            .ui = ui,
            .texts = texts,
            .cursors = std::make_shared<platform::gtk::GtkCursorStack>(GTK_WIDGET(window->window())),
            .errorDetails = std::make_shared<app::ui::ErrorDetailSheetPresenter>(
                window->sheets(),
                app::ui::ErrorDetailSheetView::Environment{
                    .dismiss = {},
                    .ui = ui,
                    .texts = texts,
                    .pasteboard = std::make_shared<platform::gtk::GtkPasteboard>()}),
            .openContactSupportPage =
                [tavitUtil](const std::optional<std::string>& withAttachedLogs) {
                    tavitUtil->openContactSupportPage(withAttachedLogs);
                },
            .resources = resources};
        content = std::make_unique<app::ui::ContentView>(shown.buildInfo, shown.instanceId, shown.environment,
                                                         shown.appState, std::move(dependencies));
        menuActions = std::make_shared<app::ui::MenuActions>(tavitUtil, flows.gatherLogsUtil());
        app::window::MainMenu::attach(window->window(),
                                      [actions = menuActions, checkForUpdates = std::move(checkForUpdates)](
                                          std::string_view selector, const std::string& title) {
                                          if (selector == "checkForUpdates:") {
                                              checkForUpdates();
                                          } else {
                                              actions->perform(selector, app::ui::MenuItem{title});
                                          }
                                      });
        if (const auto& updater = shown.appState ? shown.appState->updater() : nullptr) {
            auto windows = std::make_shared<app::updateui::GtkUpdaterWindows>(window->window());
            const char* answers = std::getenv("TAVIT_UPDATE_ANSWERS");
            if (answers && *answers) {
                updater->setUserInterface(std::make_shared<ScriptedUpdaterWindows>(windows, answers));
            } else {
                updater->setUserInterface(windows);
            }
        }
        window->show([root = content->view()] { return root; });
        if (const char* path = std::getenv(app::program::WindowSnapshot::kVariable); path && *path) {
            snapshot = std::make_unique<app::program::WindowSnapshot>(path, *window, shown.appState);
        }
    }

    // Before the run loop's context goes: the window's widgets still hold views and timers.
    void close() {
        menuActions.reset();
        snapshot.reset();
        content.reset();
        window.reset();
    }
};

}  // namespace

// Under AddressSanitizer (read only by its runtime): the leak check at exit walks the dynamic thread-local
// blocks the runtime recorded for each thread still there (the main thread's and the toolkit's renderer
// threads', for the libraries the toolkit loads at run time). The runtimes of clang 16 and gcc 12 guess a
// block's extent from the two words before it when it starts 16 bytes into a page, which with today's C
// library holds other data: about one run in a few hundred, the check then reads a range that is not
// there and faults ("Tracer caught signal 11"). Not recording the blocks loses no root: the C library
// allocates them from within the dynamic linker, which the check keeps and scans as live memory. Options
// from ASAN_OPTIONS still apply over these.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const common::environment::AddinBuildInfo buildInfo = programBuildInfo();
    // The window's texts in the user's language, from the bundle's tables, handed to the flows and the views.
    const app::ui::Texts texts(
        app::ui::BundleStringTable::load(mainBundlePath(), *platform::system::PreferredLanguages::user()));
    // Goes last, after everything that may end it.
    const platform::gtk::MainLoopPtr mainLoop(g_main_loop_new(nullptr, FALSE));
    GMainLoop* loop = mainLoop.get();
    platform::async::GlibMainExecutor mainExecutor;
    platform::async::Runtime runtime(mainExecutor);
    app::shell::Application application(mainExecutor, [loop] { g_main_loop_quit(loop); });

    // The app's settings domain, handed to everything that keeps settings of the app.
    app::shell::AppSettings settings{platform::settings::UserDefaults(app::shell::kAppSettingsDomain)};
    const common::environment::Environment environment = settings.environment();
    const std::optional<common::endpoints::ServiceEndpoints> endpoints =
        common::endpoints::ServiceEndpoints::forProcess(environment);
    if (!endpoints) {
        platform::log::write_whole_lines(
            stderr, "Unable to read the service's test authority (TAVIT_SERVICE_CA_FILE).\n");
        return 1;
    }

    // The bundle's own fonts, known before the first text is laid out.
    platform::gtk::register_font_folder(mainBundlePath() / "Contents" / "Resources" /
                                        app::ui::AppFont::kFolder);
    // The window and the panels need the display; a silent run shows neither.
    if (!settings.silent()) {
        if (const platform::gtk::DisplayResult display = platform::gtk::initialize_gtk_with_reason();
            !display) {
            platform::log::write_whole_lines(
                stderr, "Unable to open the display for the app's window. " + display.error().reason + "\n");
            return 1;
        }
    }

    platform::http::IoThread io;
    platform::http::SessionConfiguration sessionConfiguration;
    sessionConfiguration.trust = endpoints->trust;
    const platform::http::Session session(io, sessionConfiguration);
    auto crashReporter = std::make_shared<platform::crash::CrashReporter>();
    // The telemetry tasks alone, so that a silent run can wait for its events before it ends the process.
    platform::async::AsyncScope telemetryScope("telemetry");
    AppWindow appWindow;

    // The flows and the utilities the window shares with them, made when the launch first needs them: after
    // logging is set up, so that every logger they make writes to the app's log.
    std::unique_ptr<app::program::AppFlows> madeFlows;
    const auto flows = [&]() -> app::program::AppFlows& {
        if (!madeFlows) {
            madeFlows = std::make_unique<app::program::AppFlows>(app::program::AppFlows::Services{
                .settings = settings,
                .runtime = runtime,
                .session = session,
                .application = application,
                // Modal for the app's window, opening in the user's downloads folder.
                .savePanel = std::make_shared<platform::webkitgtk::GtkSavePanel>(
                    platform::webkitgtk::GtkSavePanel::Placement{
                        .modal_for = [&appWindow]() -> GtkWindow* {
                            return appWindow.window ? appWindow.window->window() : nullptr;
                        },
                        .folder = platform::system::Locations::process().downloads()}),
                .bundlePath = mainBundlePath(),
                .locations = platform::system::Locations::process(),
                .endpoints = *endpoints,
                .systemInfo = platform::system::SystemInfo(),
                .texts = texts,
                .crashReporter = crashReporter});
        }
        return *madeFlows;
    };

    // The menu's update item reaches the delegate made below.
    app::shell::AppDelegate* liveDelegate = nullptr;
    app::shell::AppDelegate::Required dependencies{
        .settings = settings,
        .bundlePath = mainBundlePath(),
        .locations = platform::system::Locations::process(),
        .endpoints = *endpoints,
        .addinBuildInfo = buildInfo,
        .systemInfo = platform::system::SystemInfo(),
        .main = mainExecutor,
        .scope = runtime.scope(),
        .telemetryTasks = {&runtime.utility(), &telemetryScope},
        .logsRoot = {},
        .environmentVariable = [](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        },
        .setUpLogging =
            [&](const common::logging::LoggingStartValues& values) {
                common::logging::LoggingSetup::Options options;
                options.services.crashReport = common::crashreport::SentryLogHandler::maker(crashReporter);
                if (values.environment != common::environment::Environment::local) {
                    options.logService.emplace(common::logging::LoggingSetup::Options::LogService{
                        endpoints->logServiceUS, {session, runtime.background(), runtime.clock()}});
                }
                common::logging::LoggingSetup::setup(values, std::move(options));
            },
        .startCrashReporting =
            [&](platform::crash::Options options) {
                crashReporter->start(std::move(options), {session, &runtime.utility()});
            },
        .makeTelemetryApiDestination = [&](const std::string& baseUrl, const app::shell::Headers& headers)
            -> std::shared_ptr<const common::telemetry::TelemetryDestination> {
            return std::make_shared<const app::telemetry::TavitApiTelemetryDestination>(baseUrl, headers, io,
                                                                                        endpoints->trust);
        },
        .makeFlow = [&flows](const app::shell::FlowContext& context) { return flows().make(context); },
        .showMainWindow =
            [&](const app::shell::MainWindowConfiguration& configuration,
                app::shell::MainWindowContent content) {
                appWindow.show(configuration, std::move(content), runtime, application, flows(), texts,
                               [&liveDelegate] {
                                   if (liveDelegate) {
                                       liveDelegate->checkForUpdates();
                                   }
                               });
            },
        .silentRunExit = {.writeOut =
                              [&telemetryScope] {
                                  const auto setup = common::logging::LoggingSetup::current();
                                  return app::shell::writeOutTelemetryAndLog(
                                      &telemetryScope, setup ? setup->fileLogger() : nullptr);
                              },
                          .exit = app::shell::exitProcessImmediately},
    };
    app::shell::AppDelegate delegate(
        std::move(dependencies),
        {.selfUpdate = selfUpdateFeature(*endpoints, buildInfo, arguments, session, settings.defaults(),
                                         mainExecutor, runtime, application)});
    liveDelegate = &delegate;
    application.setDelegate(&delegate);
    application.finishLaunching();
    g_main_loop_run(loop);

    appWindow.close();
    // The process's logging outlives main(); its log-service batcher waits on the runtime's clock and sends
    // through this session, so it stops while both still exist.
    if (const auto logging = common::logging::LoggingSetup::current(); logging && logging->logBatchEngine()) {
        logging->logBatchEngine()->stop();
    }
    telemetryScope.close();
    // What the crash reporter holds goes out while the pools and the I/O thread it sends on still run.
    common::crashreport::endCrashReporting(*crashReporter, runtime, io, std::chrono::seconds(2));
    application.setDelegate(nullptr);
    return 0;
}
