// The entry points PowerPoint's add-in package calls, and the one process-wide set of objects behind them
// (main executor over the host's GLib main context, runtime, HTTP thread, crash reporter, controller and
// bridge), made on the first call and taken down, every thread and task joined, at the end of
// Bridge_OnDisconnection, so that the library can be unloaded afterwards.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "tavit/addin/bridges/BridgeLogText.h"
#include "tavit/addin/bridges/ComWrapper.h"
#include "tavit/addin/bridges/NativeBridge.h"
#include "tavit/addin/bridges/PowerPointBridge.h"
#include "tavit/addin/bridges/PresentationBridge.h"
#include "tavit/addin/config/AddinInitializer.h"
#include "tavit/addin/controlbar/ControllerPresentationContexts.h"
#include "tavit/addin/controlbar/PresenterControlBarHost.h"
#include "tavit/addin/core/Addin.h"
#include "tavit/addin/core/AddinSentryOptions.h"
#include "tavit/addin/core/PowerPointMessageBar.h"
#include "tavit/addin/core/PresentationContextManager.h"
#include "tavit/addin/core/UrlHelper.h"
#include "tavit/addin/core/WindowUpdateAlerts.h"
#include "tavit/addin/hostapi/SidebarHostApiDelegateReal.h"
#include "tavit/addin/imagescache/ImagesCache.h"
#include "tavit/addin/models/PresentationId.h"
#include "tavit/addin/oauth2/OAuth2Actor.h"
#include "tavit/addin/oauth2gtk/OAuth2GtkUI.h"
#include "tavit/addin/panes/TaskPaneManager.h"
#include "tavit/addin/services/TavitOAuth2Context.h"
#include "tavit/addin/updates/AddinLibraryCodeSignature.h"
#include "tavit/addin/updates/AddinUpdatePaths.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/addin/walls/WallCoordinatorRegistry.h"
#include "tavit/addin/walls/WallManager.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/async/LaunchedThread.h"
#include "tavit/async/Runtime.h"
#include "tavit/common/crashreport/CrashReportingEnd.h"
#include "tavit/common/crashreport/SentryInit.h"
#include "tavit/common/crashreport/SentryLogHandler.h"
#include "tavit/common/endpoints/ServiceEndpoints.h"
#include "tavit/common/environment/EnvironmentSettings.h"
#include "tavit/common/logging/LogServiceRelay.h"
#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/crash/NetworkInstrumentation.h"
#include "tavit/files/ContentTypes.h"
#include "tavit/gtk/GtkAlertPresenter.h"
#include "tavit/gtk/GtkAlerts.h"
#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/gtk/ViewRenderer.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/Session.h"
#include "tavit/keychain/Keychain.h"
#include "tavit/system/Locations.h"
#include "tavit/webkitgtk/GtkFilePanels.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"
#include "tavit/workspace/Workspace.h"

#include "DisplayAdapters.h"
#include "OwnWebExtension.h"

#define TAVIT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace tavit;
// The display adapters of DisplayAdapters.h.
using namespace addin::library;

// The process's main bundle: the ".app" folder that holds the running program, else the program's folder.
std::filesystem::path mainBundlePath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const std::filesystem::path folder = program.parent_path();
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents")
        return folder.parent_path().parent_path();
    return folder;
}

double absoluteTimeNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Logging is set up once per process, and its loggers keep their handlers for good, while PowerPoint may
// connect the library again in the same process: the handlers reach the crash reporter and the log batcher
// through these two, which outlive every connection (each connection starts the one and attaches its own
// batcher, each disconnection closes the one).
common::logging::LogServiceRelay& logServiceRelay() {
    static common::logging::LogServiceRelay relay;
    return relay;
}

std::shared_ptr<platform::crash::CrashReporter> processCrashReporter() {
    static const std::shared_ptr<platform::crash::CrashReporter> reporter =
        std::make_shared<platform::crash::CrashReporter>();
    return reporter;
}

// The run record of this load of the library, read on first use over the standard user defaults and kept
// for the process: a later connection in the same process keeps its instance id.
const addin::config::AddinInitializer& processInitializer() {
    static const addin::config::AddinInitializer initializer = addin::config::AddinInitializer::make(
        common::environment::environmentSetting(), common::environment::logLevelSetting(),
        platform::settings::UserDefaults::standard());
    return initializer;
}

// The sign-in library's actor: one per process, kept across connections (each attaches and detaches it).
// Its thread is joined when the process's (or the unloaded library's) statics go away.
addin::oauth2::OAuth2Actor& processSignInActor() {
    static addin::oauth2::OAuth2Actor actor;
    return actor;
}

class AddinProcess {
  public:
    // `initializer` (the run record of this load of the library) and `signInActor` outlive this object.
    AddinProcess(const addin::config::AddinInitializer& initializer, addin::oauth2::OAuth2Actor& signInActor)
        : initializer_(initializer),
          signInActor_(signInActor),
          views_(windows_, alerts_),
          runtime_(main_),
          endpoints_(common::endpoints::ServiceEndpoints::forProcess(initializer_.envConfig)
                         .value_or(common::endpoints::ServiceEndpoints::deployment())),
          reporter_(processCrashReporter()),
          bridge_(addin::bridges::PowerPointBridge::Required{
              [this]() -> const addin::config::AddinInitializer& { return initializer_; },
              [this](const addin::config::AddinInitializer& init) { setUpLogging(init); },
              [this](const addin::config::AddinInitializer& init) { startCrashReporting(init); },
              [this]() -> addin::core::Addin& { return controller(); }, main_, runtime_.scope()}),
          presentationBridge_(
              {[this]() -> addin::core::Addin& { return controller(); }, main_, runtime_.scope()},
              {addin::bridges::PresentationNatives{}, [this] { return activeDocumentWindowHash(); }}) {
        signInActor_.attach(main_);
    }

    ~AddinProcess() {
        // The sign-in library's actor outlives this object (it is the process's): its work for this
        // connection ends now, while everything it may call back still lives, and it lets go of the main
        // executor; the next connection attaches it again.
        signInActor_.detach([this] { main_.turn(); }, kSignInSettleLimit);
        // The log batcher sends what it holds and stops its timer before the runtime's clock goes; the
        // loggers' handlers let go of it, and a later connection attaches its own.
        if (logBatchEngine_) {
            logBatchEngine_->stop();
            logServiceRelay().attach(nullptr);
        }
        // PowerPoint's windows stay PowerPoint's: the update bars this library put there go (their code
        // goes with the library), and nothing of it reads the windows any more.
        if (messageBar_)
            messageBar_->hide(std::string(addin::core::kUpdateMessageBarIdentifier));
        windows_.connect(nullptr);
        alerts_.connect(nullptr);
        // The reporter's queue goes out while its pool and transfers run; what tasks log after it is stored.
        common::crashreport::endCrashReporting(*reporter_, runtime_, io_, std::chrono::seconds(2));
    }

    addin::bridges::PowerPointBridge& bridge() { return bridge_; }
    // The controller, once an entry point has made it.
    addin::core::Addin* madeController() { return addin_.get(); }
    addin::bridges::PresentationBridge& presentations() { return presentationBridge_; }

  private:
    // How long a disconnection waits for the sign-in actor's work to end, turning the main loop for it.
    static constexpr std::chrono::milliseconds kSignInSettleLimit{3000};

    std::optional<std::int64_t> activeDocumentWindowHash() const {
        if (const addin::views::PowerPointViewUtils::WindowPtr window = views_.activeDocumentWindow())
            return window->hash;
        return std::nullopt;
    }

    // The add-in's requests, seen by the crash reporter's network instrumentation.
    platform::http::SessionConfiguration sessionConfiguration() {
        platform::http::SessionConfiguration configuration;
        configuration.trust = endpoints_.trust;
        configuration.observer = network_;
        return configuration;
    }
    platform::http::Session session() { return platform::http::Session(io_, sessionConfiguration()); }

    // The crash reporter's own envelopes are not instrumented: they would report themselves.
    platform::http::Session reporterSession() {
        platform::http::SessionConfiguration configuration;
        configuration.trust = endpoints_.trust;
        return platform::http::Session(io_, std::move(configuration));
    }

    void setUpLogging(const addin::config::AddinInitializer& init) {
        common::logging::LoggingStartValues values;
        values.environment = init.envConfig;
        values.instanceId = init.instanceId;
        values.marketingVersion = init.buildInfo.marketingVersion;
        values.buildNumber = static_cast<int>(init.buildInfo.projectVersion);
        values.logLevel = init.logLevel;
        values.component = common::logmeta::Component::addin;
        common::logging::LoggingSetup::Options options;
        // The file logger keeps its own thread: logging is set up once and serves the whole process.
        options.services.crashReport = common::crashreport::SentryLogHandler::maker(reporter_);
        logBatchEngine_ = common::logging::LoggingSetup::makeNewRelicLogBatchEngine(
            values.environment, values.instanceId,
            common::logging::LoggingSetup::applicationVersion(values.marketingVersion, values.buildNumber),
            values.component, endpoints_.logServiceUS, {session(), runtime_.background(), runtime_.clock()});
        logServiceRelay().attach(logBatchEngine_);
        if (logBatchEngine_)
            options.services.logService = logServiceRelay().maker();
        // Logging serves the whole process: a later connection keeps the first one's set-up (whose crash
        // reporter and log-service relay are the process's own, which this connection restarted and
        // attached).
        if (!common::logging::LoggingSetup::current())
            common::logging::LoggingSetup::setup(values, std::move(options));
    }

    void startCrashReporting(const addin::config::AddinInitializer& init) {
        common::crashreport::SentryInit sentry;
        addin::core::configureAddinSentryOptions(sentry, init, endpoints_.addinCrashReportDsn,
                                                 common::environment::Bundle(mainBundlePath()));
        reporter_->start(sentry.options, {reporterSession(), &runtime_.utility()});
    }

    // PowerPoint's windows, when the host shows any: the add-in finds its views there and lays its own
    // over them. Outside production the service stand-in's authority is trusted by the web views too.
    void connectToWindows() {
        display_ = platform::gtk::initialize_gtk();
        outsideCallbacks_.display = display_;
        if (!display_)
            return;
        windows_.connect(std::make_unique<platform::gtk::GtkWindowSource>());
        appearance_.connect();
        // The add-in's questions (keep a poll active after its show?) come over PowerPoint's document
        // window: the active one, else the first.
        alerts_.connect(std::make_unique<platform::gtk::GtkAlertPresenter>([this]() -> GtkWindow* {
            addin::views::PowerPointViewUtils::WindowPtr window = views_.activeDocumentWindow();
            if (!window) {
                const auto documents = views_.documentWindows();
                if (!documents.empty())
                    window = documents.front();
            }
            return window ? static_cast<GtkWindow*>(window->native.get()) : nullptr;
        }));
        if (!endpoints_.trust.extra_anchors_pem.empty())
            platform::webkitgtk::trust_certificate_authority(endpoints_.trust.extra_anchors_pem);
    }

    // The add-in's error page of the sidebars' and the walls' web views.
    addin::webview::ErrorPageBuilder errorPage() const {
        return [publicSite = endpoints_.publicSite](const std::string& title, const std::string& message,
                                                    const std::optional<std::string>& url) {
            return addin::core::makeErrorPageHtml(publicSite, title, message,
                                                  url ? platform::url::Url::parse(*url) : std::nullopt);
        };
    }

    addin::walls::WallEnvironment wallEnvironment() {
        // The sidebar's panels; only a run trusting the stand-in's test authority vouches for its origin.
        std::vector<std::string> standInOrigins;
        if (!endpoints_.trust.extra_anchors_pem.empty())
            standInOrigins = {endpoints_.wall.of(initializer_.envConfig)};
        return addin::walls::WallEnvironment{
            .wallCoordinator = *wallRegistry_,
            .players = [this](const std::string& key) -> std::shared_ptr<addin::core::PresentationPlayer> {
                const auto found = addin_->players().find(key);
                return found == addin_->players().end() ? nullptr : found->second;
            },
            .telemetryClient = [this] { return addin_->telemetryClient(); },
            .slideShow = addin::walls::SlideShowCommands::nativeBridge(),
            .makeWebView = [] { return platform::webkitgtk::WebKitGtkWebView::make(); },
            .coordinator = {.main = main_,
                            .scope = runtime_.scope(),
                            .notificationCenter =
                                platform::notifications::NotificationCenter::default_center(),
                            .workspace = *workspace_,
                            .openPanel = openPanel_,
                            .savePanel = *savePanel_,
                            .errorPage = errorPage(),
                            .clocks = platform::system::Clocks::real(),
                            .systemMajorVersion = addin_->osVersion().major},
            .hostApi = {.main = main_,
                        .scope = runtime_.scope(),
                        .clocks = platform::system::Clocks::real(),
                        .decoding = runtime_.utility(),
                        .tracing = addin::webview::HostApiTracing{*reporter_},
                        .additionallyTrustedOrigins = std::move(standInOrigins)}};
    }

    // The walls of a starting show, registered in the controller's map of wall coordinators.
    std::shared_ptr<addin::core::PresentationWalls> makeWallManager(addin::core::WallManagerSetup setup) {
        if (!display_ || !setup.wallCoordinator)
            return nullptr;
        if (!wallRegistry_)
            wallRegistry_ = std::make_unique<addin::walls::WallCoordinatorRegistry>(*setup.wallCoordinator);
        addin::walls::WallHostApiDelegateReal::Shared shared{
            addin::hostapi::SharedHostApiDelegateReal::controllerOf(addin_.get()), {}};
        return addin::walls::WallManager::forShow(std::move(setup), wallEnvironment(), std::move(shared),
                                                  views_);
    }

    std::shared_ptr<addin::core::ControlBarHost> makeControlBarHost(
        const std::filesystem::path& addinFolder) {
        addin::controlbar::PresenterControlBarHost::Required bar{
            .coordinator = {[this]() -> std::shared_ptr<addin::controlbar::ControlBarPresentationContexts> {
                addin::core::PresentationContextManager* manager = addin_->presentationContextManager();
                if (!manager)
                    return nullptr;
                return std::make_shared<addin::controlbar::ControllerPresentationContexts>(*manager);
            }},
            .iconsFolder =
                addin::core::ImagesCacheSettings::inAddinFolder(addinFolder, endpoints_.web.productionAssets)
                    .presenterViewImagesRoot};
        addin::controlbar::PresenterControlBarHost::Optional telemetry;
        telemetry.telemetryClient = [this] { return addin_->telemetryClient(); };
        return std::make_shared<addin::controlbar::PresenterControlBarHost>(std::move(bar),
                                                                            std::move(telemetry));
    }

    addin::core::Addin& controller() {
        if (!addin_) {
            connectToWindows();
            workspace_ = std::make_shared<platform::workspace::SystemWorkspace>();
            addin::core::Addin::Required required = requiredParts();
            addin::core::Addin::Optional optional = optionalParts(required);
            addin_ = std::make_unique<addin::core::Addin>(initializer_, std::move(required),
                                                          std::move(optional), views_);
        }
        return *addin_;
    }

    // What every controller needs.
    addin::core::Addin::Required requiredParts() {
        const platform::system::Locations& locations = platform::system::Locations::process();
        return addin::core::Addin::Required{
            .main = main_,
            .scope = runtime_.scope(),
            .pool = runtime_.utility(),
            .clock = runtime_.clock(),
            .session = session(),
            .workspace = *workspace_,
            .absoluteTime = &absoluteTimeNow,
            .mainBundle = common::environment::Bundle(mainBundlePath()),
            .systemInfo = platform::system::SystemInfo(),
            .endpoints = endpoints_,
            .updatePaths =
                addin::updates::AddinUpdatePaths::from(addin::updates::AddinUpdaterLocations::forProcess()),
            .addinFolder = locations.office_group_container() /
                           "User Content.localized/Add-Ins.localized/TavitAddin.localized"};
    }

    // Every feature of the product; those drawn in PowerPoint's windows only when the host shows any. The
    // clock, the settings store, the computer id, the telemetry folder and the restart's process operations
    // are the system's.
    addin::core::Addin::Optional optionalParts(const addin::core::Addin::Required& required) {
        addin::core::Addin::Optional optional;
        const char* testAnchor = std::getenv(addin::updates::kTestCodeSigningAnchorVariable);
        optional.validateCodeSignature = addin::updates::codeSignatureValidatorFor(
            initializer_.envConfig, testAnchor ? std::optional<std::string>(testAnchor) : std::nullopt);
        optional.webExtension = ownWebExtension();
        addin::core::AddinFeatures& features = optional.features;
        features.get<addin::core::SignInFeature>().emplace(signInFeature());
        features.get<addin::core::CrashReportingFeature>().emplace(crashReportingFeature());
        features.get<addin::core::DocumentsFeature>().emplace(documentsFeature());
        features.get<addin::core::SlideShowsFeature>().emplace(slideShowsFeature());
        features.get<addin::core::ImagesCacheFeature>().emplace(imagesCacheFeature());
        if (display_) {
            features.get<addin::core::UpdatePromptsFeature>().emplace(
                updatePromptsFeature(required.mainBundle));
            features.get<addin::core::PresenterControlBarFeature>().emplace(
                addin::core::PresenterControlBarFeature{makeControlBarHost(required.addinFolder)});
            features.get<addin::core::SidebarsFeature>().emplace(
                addin::core::SidebarsFeature{taskPaneServices(workspace_)});
        }
        return optional;
    }

    // The signed-in user's client over the keychain, the desktop and the add-in's requests.
    addin::core::SignInFeature signInFeature() {
        addin::services::TavitOAuth2Context oAuth2{
            .main = main_,
            .notifications = platform::notifications::NotificationCenter::default_center(),
            .clocks = {platform::system::Clocks::real(), signInActor_.clock()}};
        oAuth2.environment = initializer_.envConfig;
        oAuth2.signIn = endpoints_.signIn;
        oAuth2.serviceApi = endpoints_.serviceApi;
        oAuth2.keychain = platform::keychain::Keychain::standard(platform::log::Logger("Keychain"));
        oAuth2.workspace = workspace_;
        // An embedded sign-in shows its authorize page in a window of the add-in's own (outside
        // production its pages may come from the stand-in, whose authority the web views trust).
        oAuth2.embeddedUI = addin::oauth2gtk::embeddedUI();
        oAuth2.session = addin::oauth2::OAuth2SessionConfiguration{&io_, sessionConfiguration()};
        // After a sign-in in the browser, PowerPoint comes back to the front.
        if (display_)
            oAuth2.activateHost = [] { platform::gtk::activate_application(); };
        return addin::core::SignInFeature{.actor = signInActor_, .io = io_, .context = std::move(oAuth2)};
    }

    addin::core::CrashReportingFeature crashReportingFeature() {
        std::shared_ptr<platform::crash::CrashReporter> reporter = reporter_;
        return addin::core::CrashReportingFeature{.reporter = reporter_, .crashFlags = [reporter] {
                                                      return addin::core::CrashFlags{
                                                          reporter->crashed_during_startup(),
                                                          reporter->crashed_last_run()};
                                                  }};
    }

    static addin::core::DocumentsFeature documentsFeature() {
        return addin::core::DocumentsFeature{
            .presentationData =
                [](const addin::models::PresentationId& id) {
                    return addin::bridges::NativeBridge::getPresentationData(id.presentationId, false);
                },
            .openPresentationPaths = &addin::bridges::NativeBridge::getOpenPresentationPathsRaw,
            .openPresentation = &addin::bridges::NativeBridge::openPresentation};
    }

    addin::core::SlideShowsFeature slideShowsFeature() {
        return addin::core::SlideShowsFeature{
            .slideShowPresentationData =
                [](IUnknown* window) {
                    return addin::bridges::NativeBridge::getPresentationData(window, true);
                },
            .retainSlideShowWindow =
                [this](IUnknown* window) -> std::optional<addin::core::RetainedShowWindow> {
                std::optional<addin::bridges::RetainedSlideShowWindow> retained =
                    addin::bridges::retainSlideShowWindow(window, main_);
                if (!retained)
                    return std::nullopt;
                return addin::core::RetainedShowWindow{std::move(retained->slideShowWindow),
                                                       retained->currentSlideId};
            },
            .navigateSlideShowNext =
                [](const addin::core::SlideShowWindowReference& window) {
                    addin::bridges::NativeBridge::navigateSlideShowNext(window.pointee());
                },
            .navigateSlideShowPrevious =
                [](const addin::core::SlideShowWindowReference& window) {
                    addin::bridges::NativeBridge::navigateSlideShowPrevious(window.pointee());
                },
            .makeWallManager =
                [this](addin::core::WallManagerSetup setup) { return makeWallManager(std::move(setup)); },
            .screenCount = [] { return static_cast<std::int64_t>(platform::gtk::monitor_count()); }};
    }

    addin::core::ImagesCacheFeature imagesCacheFeature() {
        return addin::core::ImagesCacheFeature{[this](const addin::core::ImagesCacheSettings& settings) {
            return std::make_shared<addin::imagescache::ImagesCache>(
                addin::imagescache::ImagesPathProvider{settings.interactionImagesRoot,
                                                       settings.presenterViewImagesRoot},
                settings.placeholderInteractionImageHost,
                addin::imagescache::ImagesCache::Required{session(), runtime_.utility()});
        }};
    }

    // The update bar in PowerPoint's document windows and the restart's sheets over them.
    addin::core::UpdatePromptsFeature updatePromptsFeature(const common::environment::Bundle& mainBundle) {
        messageBar_ = std::make_shared<addin::core::PowerPointMessageBar>(
            std::make_shared<platform::gtk::GtkHostingViews>(), views_);
        return addin::core::UpdatePromptsFeature{
            .messageBar = messageBar_,
            .alerts = std::make_shared<addin::core::WindowUpdateAlerts>(
                mainBundle, std::make_shared<platform::gtk::GtkAlerts>(), views_)};
    }

    // What every sidebar is made with: its page in a WebKitGTK web view drawn by the GTK renderer, and the
    // real host-API delegate of its presentation over the controller and the desktop.
    std::shared_ptr<const addin::panes::TaskPaneServices> taskPaneServices(
        std::shared_ptr<platform::workspace::Workspace> workspace) {
        // Only a non-production run pointed at the service stand-in trusts its test authority; its pages
        // are then served from the stand-in's own origin, which may call as the service's pages do.
        std::vector<std::string> standInOrigins;
        if (!endpoints_.trust.extra_anchors_pem.empty())
            standInOrigins = {endpoints_.sidebar.of(initializer_.envConfig)};
        return std::make_shared<const addin::panes::TaskPaneServices>(addin::panes::TaskPaneServices{
            .main = main_,
            .scope = runtime_.scope(),
            .clock = runtime_.clock(),
            .clocks = platform::system::Clocks::real(),
            .decoding = runtime_.utility(),
            .notifications = platform::notifications::NotificationCenter::default_center(),
            .pasteboard = *pasteboard_,
            .makeHostApiDelegate =
                [this](platform::log::Logger log, const addin::models::PresentationId& presentation,
                       std::shared_ptr<addin::services::TavitForMacOAuth2Client> authService) {
                    using Delegate = addin::hostapi::SidebarHostApiDelegateReal;
                    Delegate::Required services{
                        main_, runtime_.scope(),
                        [this]() -> addin::core::PresentationContextManager* {
                            return addin_ ? addin_->presentationContextManager() : nullptr;
                        },
                        [this]() -> std::shared_ptr<addin::imagescache::ImagesCacheInterface> {
                            return addin_ ? addin_->makeImagesCache() : nullptr;
                        },
                        deckOrders_.of(presentation)};
                    services.clock = &runtime_.clock();
                    Delegate::Desktop desktop{pasteboard_, std::make_shared<DisplayScreens>(),
                                              std::make_shared<SystemContentTypes>(), savePanel_};
                    return std::make_shared<addin::hostapi::SidebarHostApiDelegateReal>(
                        std::move(log), presentation, std::move(authService),
                        addin::hostapi::SharedHostApiDelegateReal::controllerOf(addin_.get()),
                        std::move(services), std::move(desktop));
                },
            // The sidebar follows the desktop's appearance, and its footer's pointing hand shows in the
            // window that holds it.
            .appearance = appearance_.scheme,
            .makeCursorStack = [](std::int64_t window) -> std::shared_ptr<platform::view::CursorStack> {
                GtkWindow* toplevel = platform::gtk::toplevel_with_hash(window);
                if (!toplevel)
                    return nullptr;
                return std::make_shared<platform::gtk::GtkCursorStack>(
                    reinterpret_cast<GtkWidget*>(toplevel));
            },
            .makeWebView = [] { return platform::webkitgtk::WebKitGtkWebView::make(); },
            .viewOfWebView =
                [](const std::shared_ptr<platform::webview::WebView>& view) {
                    return platform::gtk::view_of_widget(
                        static_cast<platform::webkitgtk::WebKitGtkWebView&>(*view).widget(), "WKWebView");
                },
            .telemetryClient = [this]() -> std::shared_ptr<common::telemetry::TelemetryClient> {
                return addin_ ? addin_->telemetryClient() : nullptr;
            },
            .workspace = *workspace,
            .openPanel = openPanel_,
            .savePanel = *savePanel_,
            .errorPage = errorPage(),
            .crashReporter = *reporter_,
            .systemMajorVersion = platform::system::SystemInfo().os_version().major,
            .additionallyTrustedOrigins = std::move(standInOrigins)});
    }

    // What the web engine and GTK may still call back into this library after its objects are gone: answers
    // owed to scripts the web views handed the engine (completions dropped) and idle turns the views asked
    // for. PowerPoint may unload the library once the disconnection returns, so this goes last: it waits for
    // the answers (at most kLimit; half of it before web processes owing one are ended), drops the turns.
    struct OutsideCallbacks {
        static constexpr std::chrono::milliseconds kLimit{4000};
        bool display = false;
        OutsideCallbacks() = default;
        OutsideCallbacks(const OutsideCallbacks&) = delete;
        OutsideCallbacks& operator=(const OutsideCallbacks&) = delete;
        ~OutsideCallbacks() {
            if (!display)
                return;
            platform::webkitgtk::settle_outstanding_calls(kLimit);
            platform::gtk::cancel_pending_rebuilds();
            platform::webkitgtk::forget_certificate_authority();
        }
    };
    const addin::config::AddinInitializer& initializer_;
    addin::oauth2::OAuth2Actor& signInActor_;
    // PowerPoint's windows and views, found for the whole add-in: built once, before and outliving everything
    // that looks them up.
    DisplayWindows windows_;
    DisplayAlerts alerts_;
    addin::views::PowerPointViewUtils views_;
    OutsideCallbacks outsideCallbacks_;
    platform::async::GlibMainExecutor main_;
    platform::async::Runtime runtime_;
    platform::http::IoThread io_;
    common::endpoints::ServiceEndpoints endpoints_;
    std::shared_ptr<platform::crash::CrashReporter> reporter_;
    std::shared_ptr<platform::crash::NetworkInstrumentation> network_ =
        std::make_shared<platform::crash::NetworkInstrumentation>(reporter_);
    std::shared_ptr<common::logging::NewRelicLogBatchEngine> logBatchEngine_;
    // Whether PowerPoint shows its windows on a display this library can reach.
    bool display_ = false;
    std::shared_ptr<platform::workspace::SystemWorkspace> workspace_;
    std::shared_ptr<addin::core::MessageBar> messageBar_;
    // Over the controller's map; the walls drop their coordinators from it until the controller is gone.
    std::unique_ptr<addin::walls::WallCoordinatorRegistry> wallRegistry_;
    // The sidebars' desktop: clipboard and file panels; the order of each deck's calls, shared by the
    // sidebars of every window of that deck.
    std::shared_ptr<platform::gtk::GtkPasteboard> pasteboard_ =
        std::make_shared<platform::gtk::GtkPasteboard>();
    std::shared_ptr<platform::webkitgtk::GtkSavePanel> savePanel_ =
        std::make_shared<platform::webkitgtk::GtkSavePanel>();
    platform::webkitgtk::GtkOpenPanel openPanel_;
    DisplayAppearance appearance_;
    addin::hostapi::DeckOrders deckOrders_;
    std::unique_ptr<addin::core::Addin> addin_;
    addin::bridges::PowerPointBridge bridge_;
    addin::bridges::PresentationBridge presentationBridge_;
};

// Only PowerPoint's main thread calls the entry points, one at a time.
std::unique_ptr<AddinProcess> g_process;
// While a disconnection takes the objects down, it turns the main loop (the sign-in actor and the web
// engine still hand work to it): an entry point PowerPoint calls from that loop finds no add-in, and makes
// none.
bool g_disconnecting = false;

AddinProcess* process() noexcept {
    if (g_disconnecting)
        return nullptr;
    try {
        if (!g_process)
            g_process = std::make_unique<AddinProcess>(processInitializer(), processSignInActor());
        return g_process.get();
    } catch (...) {
        addin::bridges::reportUnloggedFailure("the add-in's start");
        return nullptr;
    }
}

}  // namespace

namespace tavit::addin::library {

// The controller this process's entry points made, or null. Hidden like everything here but the entry
// points: the composition test, which builds this file into itself, reads what the controller was given.
core::Addin* processController() {
    return g_process ? g_process->madeController() : nullptr;
}

}  // namespace tavit::addin::library

TAVIT_EXPORT void Bridge_OnConnection(IUnknown* application, int32_t runtimeContext) {
    // The threads the connection asks for start once PowerPoint has its main thread back.
    const platform::async::LaunchHold launchHold;
    if (AddinProcess* state = process())
        state->bridge().onConnection(application, runtimeContext);
}

TAVIT_EXPORT void Bridge_OnDisconnection() {
    // Without a connection there is nothing to take down: making the process's objects only to destroy
    // them would start threads and logging for nothing.
    if (g_disconnecting)
        return;
    if (g_process)
        g_process->bridge().onDisconnection();
    g_disconnecting = true;
    try {
        g_process.reset();
    } catch (...) {
        addin::bridges::reportUnloggedFailure("Bridge_OnDisconnection");
    }
    g_disconnecting = false;
}

TAVIT_EXPORT void Bridge_Ribbon_OnLoad(IUnknown* ribbon) {
    if (AddinProcess* state = process())
        state->bridge().onRibbonLoad(ribbon);
}

TAVIT_EXPORT void Bridge_Control_OnAction(IUnknown* presentation, const char* controlId, const char* unused) {
    if (AddinProcess* state = process())
        state->bridge().onControlAction(presentation, controlId, unused);
}

TAVIT_EXPORT void Bridge_OnNewPresentation(IUnknown* presentation) {
    if (AddinProcess* state = process())
        state->presentations().onNewPresentation(presentation);
}

TAVIT_EXPORT void Bridge_OnPresentationOpen(IUnknown* presentation) {
    if (AddinProcess* state = process())
        state->presentations().onPresentationOpen(presentation);
}

TAVIT_EXPORT void Bridge_OnPresentationClose(IUnknown* presentation) {
    if (AddinProcess* state = process())
        state->presentations().onPresentationClose(presentation);
}

TAVIT_EXPORT void Bridge_OnPresentationCloseFinal(IUnknown* presentation) {
    if (AddinProcess* state = process())
        state->presentations().onPresentationCloseFinal(presentation);
}

TAVIT_EXPORT void Bridge_OnSlideSelectionChanged(IUnknown* slideRange) {
    if (AddinProcess* state = process())
        state->presentations().onSlideSelectionChanged(slideRange);
}

TAVIT_EXPORT void Bridge_OnSlideShowBegin(IUnknown* slideShowWindow) {
    if (AddinProcess* state = process())
        state->presentations().onSlideShowBegin(slideShowWindow);
}

TAVIT_EXPORT void Bridge_OnSlideShowEnd(IUnknown* presentation) {
    if (AddinProcess* state = process())
        state->presentations().onSlideShowEnd(presentation);
}

TAVIT_EXPORT void Bridge_OnSlideShowNextSlide(IUnknown* slideShowWindow) {
    if (AddinProcess* state = process())
        state->presentations().onSlideShowNextSlide(slideShowWindow);
}

TAVIT_EXPORT void Bridge_OnSlideShowOnNext(IUnknown* slideShowWindow) {
    if (AddinProcess* state = process())
        state->presentations().onSlideShowOnNext(slideShowWindow);
}

TAVIT_EXPORT void Bridge_OnSlideShowOnPrevious(IUnknown* slideShowWindow) {
    if (AddinProcess* state = process())
        state->presentations().onSlideShowOnPrevious(slideShowWindow);
}
