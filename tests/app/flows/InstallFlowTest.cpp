// The install flow end to end in a temporary home: Office's group container and registration database,
// the app's settings and bundle, PowerPoint as a real process (a copy of the system's sleep program), and
// the service stand-in for the package generator, telemetry and the crash-report envelopes.
#include "tavit/app/flows/InstallFlow.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../utils/MachOFixture.h"
#include "PressButton.h"
#include "tavit/app/shell/SilentRun.h"
#include "tavit/app/telemetry/TavitApiTelemetryDestination.h"
#include "tavit/app/ui/ErrorDetailSheetView.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/officeregistry/OfficeContainer.h"
#include "tavit/common/ppam/PpamCodeIdentity.h"
#include "tavit/http/IoThread.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/standins/service/AddinUpdateRoutes.h"
#include "tavit/standins/service/EnvelopeRoute.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/OfficeDatabase.h"
#include "tavit/testing/Wait.h"
#include "tavit/text/Codec.h"
#include "tavit/workspace/ChildProcess.h"

namespace tavit::app::flows {
namespace {

namespace fs = std::filesystem;
using common::officeregistry::OfficeContainer;
using common::officeregistry::OfficeRegistry;
using platform::log::Level;
using shell::AppState;
using standins::service::AddinUpdateRoutes;
using standins::service::EnvelopeRoute;
using standins::service::Reply;
using standins::service::ServiceStandIn;
using standins::service::TestCertificateAuthority;
using utils::InstallationState;

// Goes into the BuildInfo of each flow and is expected back in two places: as "codeIdentity" in
// the package request and as the identity read from the installed package. A package made for
// another identity is refused at the download step.
constexpr const char* kIdentity = "tavit-addin-1.14.1-4c7e";
constexpr const char* kComputerId = "4f1d0f2e-0000-4000-8000-000000000001";
// Must be the same in the DSN and in the EnvelopeRoute, since SetUp points the crash reporter at
// the route that was made with this key.
constexpr const char* kCrashKey = "0123456789abcdef0123456789abcdef";
// The telemetry destination gets only the base "/eu1/api/v0.5/" and adds the last part itself. The
// route in SetUp and the request filters need the full path, so a change of the base has to be
// made here and in telemetry_.
constexpr const char* kTelemetryPath = "/eu1/api/v0.5/telemetry";
// The literal is split because a hex escape takes every hex digit that follows it: in one piece,
// the E of "ELF" would be read as part of "\x7f".
constexpr const char* kLibraryBytes =
    "\x7f"
    "ELF the add-in library";
constexpr const char* kExtensionBytes =
    "\x7f"
    "ELF the library's web-process extension";

// The bytes are read in binary and unchanged, so they can be compared with what was written. A
// file that cannot be opened gives an empty string, which differs from both bundle contents and so
// fails the comparison instead of throwing.
std::string fileBytes(const fs::path& path) {
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    return bytes.str();
}

// Its own handler: the process-wide logging set-up belongs to the other flows' tests.
const std::shared_ptr<platform::log::CaptureLogHandler>& installLog() {
    // The handler lives as long as the process and is shared by the tests that run in it, so its
    // records pile up from one test to the next. Readers have to start at firstRecord_ to see only
    // their own messages.
    static const auto handler = std::make_shared<platform::log::CaptureLogHandler>();
    return handler;
}

// One authority serves the whole process. standIn_ takes its address, and the clients trust
// exactly its certificate, so both ends must use this same object and it must outlive them. A
// static local gives both.
const TestCertificateAuthority& authority() {
    static const TestCertificateAuthority made;
    return made;
}

using testing::press;

// The part of a sent span that the tests compare: its operation, its status and whether its parent
// is the transaction itself. A span nested under another span has childOfTransaction false and so
// differs from an expected row even when operation and status agree.
struct SpanRow {
    std::string operation;
    std::string status;
    bool childOfTransaction;
    friend bool operator==(const SpanRow&, const SpanRow&) = default;
    // Gives a readable line when a comparison fails, such as "copyDylib() ok", with " (detached)"
    // added for a span that does not hang directly on the transaction.
    friend std::ostream& operator<<(std::ostream& out, const SpanRow& row) {
        return out << row.operation << " " << row.status << (row.childOfTransaction ? "" : " (detached)");
    }
};

// Each test gets its own fixture and so its own temporary root, service, settings and loop. Flows
// made within one test share all of these, which is how a second flow finds what the first one
// installed. The main, background and clock roles all go to loop_, so flow code proceeds only
// while a test turns that loop, and timers move only when the test advances its virtual time.
class InstallFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        createDatabase();
        fs::create_directories(resources_);
        // An output stream creates the file but not its folders, so the folder has to be made
        // first; otherwise the write would silently produce nothing and the flow would find no
        // library in the bundle.
        std::ofstream(resources_ / "libTavitAddin.dylib", std::ios::binary) << kLibraryBytes;
        fs::create_directories(resources_ / "WebExtensions");
        std::ofstream(resources_ / "WebExtensions" / "libTavitWebExtension.so", std::ios::binary)
            << kExtensionBytes;
        // The copy has a path of its own under root_, and applications_ maps PowerPoint's bundle
        // identifier to that path. Other sleep processes on the machine are therefore not taken
        // for PowerPoint.
        fs::copy_file("/bin/sleep", powerPointProgram_);
        fs::create_directories(root_ / "tmp");

        // The generator answers with a package for every test by default. Tests that need a
        // refusal or another identity call serveGenerator again before they start their flow.
        routes_.serveGenerator();
        standIn_.on("POST", kTelemetryPath, Reply::withStatus(204));
        standIn_.on("POST", "/api/42/envelope/", envelopes_.route());
        // Four volumes of which one qualifies: the second has another name, the third has the
        // right name but cannot be ejected, and the fourth has no readable name. The expected
        // result is a single unmount, of "/Volumes/Tavit".
        volumes_.volumes = std::vector<platform::volumes::MountedVolume>{
            {"/Volumes/Tavit", "Tavit", true},
            {"/Volumes/Tavit 1", "Tavit 1", true},
            {"/Volumes/Tavit-readonly", "Tavit", false},
            {"/Volumes/Unreadable", std::nullopt, true},
        };

        platform::crash::Options options;
        // The project number 42 at the end of the DSN has to match the "/api/42/envelope/" route
        // registered above, or no trace would reach envelopes_. The port is known only now,
        // because the service chooses it when it is constructed.
        options.dsn =
            "https://" + std::string(kCrashKey) + "@127.0.0.1:" + std::to_string(standIn_.port()) + "/42";
        options.database_path = root_ / "crash";
        // A rate of 1.0 keeps every transaction, which sentSpans relies on when it counts
        // envelopes; the constant random source takes chance out of the sampling.
        options.traces_sample_rate = 1.0;
        options.random = [] { return 0.0; };
        options.enable_crash_handler = false;
        // A fatal failure here ends SetUp and keeps the test body from running, but TearDown still
        // runs, so it must cope with members that SetUp had not yet filled.
        ASSERT_TRUE(crash_->start(options, {session(io_), &loop_}));
        firstRecord_ = installLog()->records().size();
        // Counts how many times a run began, judged by the waiting screen with exactly this text.
        // Waiting screens with other words are not counted. Two tests use the number to show that
        // a run was repeated once and no more.
        subscription_ = appState_->subscribeActiveView([this](const AppState::ActiveView& view) {
            if (const auto* wait = std::get_if<AppState::Wait>(&view); wait && wait->text == "Please wait...")
                ++installRuns_;
        });
    }
    // The order matters: work already queued on the loop is finished before the loop closes, then
    // the scope that holds the spawned tasks, then the crash reporter. The folder goes last
    // because the reporter's database and the settings lie in it.
    void TearDown() override {
        powerPoint_ = {};
        loop_.run_until_idle();
        loop_.close();
        scope_.close();
        crash_->close(std::chrono::milliseconds(0));
        fs::remove_all(root_);
    }

    // Besides SetUp, the tests with several cases call this after emptying the group container, so
    // that each case starts with a registration database that holds no add-in rows.
    void createDatabase() {
        tavit::testing::createOfficeRegistrationDatabase(container_.registrationDatabaseURL());
    }

    // Every value row of the database, which a fresh one holds only for the add-in's key.
    std::vector<std::string> valueNames() const {
        std::vector<std::string> names;
        sqlite3* db = nullptr;
        sqlite3_open(container_.registrationDatabaseURL().c_str(), &db);
        // The callback runs once per row and returns 0 to go on, since any other value would stop
        // the query. SQLite passes a NULL column as a null pointer, which becomes an empty name.
        // Sorting in the query gives a fixed order to compare with, whatever order the rows were
        // written in.
        sqlite3_exec(
            db, "SELECT name FROM HKEY_CURRENT_USER_values ORDER BY name",
            [](void* out, int, char** values, char**) {
                static_cast<std::vector<std::string>*>(out)->push_back(values[0] != nullptr ? values[0] : "");
                return 0;
            },
            &names, nullptr);
        sqlite3_close(db);
        return names;
    }

    // The session accepts only certificates issued by the test authority, which is what makes the
    // TLS connection to the local service succeed. The thread is a parameter so that a test can
    // hand the flow a thread of its own while the rest of the fixture stays on io_.
    platform::http::Session session(platform::http::IoThread& io) {
        platform::http::SessionConfiguration configuration;
        configuration.trust = platform::http::TlsTrust::only(authority().certificatePem());
        return platform::http::Session(io, configuration);
    }

    // Every call makes a new registry over the same database, so a test reads what is stored and
    // not what a flow remembers. The access check looks at refuseAccess_ each time it is called:
    // setting the flag later also affects the registry already inside check_. The captured pointer
    // ties each registry to the life of the fixture.
    OfficeRegistry registry() const {
        return OfficeRegistry(
            {.databasePath = container_.registrationDatabaseURL(),
             .installedPpamPath = container_.installedPpamURL(),
             .accessCheck =
                 [this](const fs::path& path, int mode) {
                     return refuseAccess_ ? EACCES : common::officeregistry::posixAccessCheck(path, mode);
                 }},
            platform::log::Logger("OfficeRegistry"));
    }

    // Makes a flow over the fixture's shared state without starting it; run does that. The API
    // client uses the given thread, while telemetry and crash reports stay on io_. An empty
    // apiBase means the local service.
    std::shared_ptr<InstallFlow> makeFlow(platform::http::IoThread& io, std::string apiBase = {}) {
        InstallFlow::Dependencies deps{
            .installationCheck = check_,
            .settings = settings_,
            .fileManager = platform::files::FileManager::default_manager(),
            .applications = applications_,
            .powerPointUtil = powerPointUtil_,
            .volumes = volumes_,
            .registry = registry(),
            .texts = ui::Texts::english(),
            .fullDiskAccess = {.main = loop_,
                               .background = loop_,
                               .clock = loop_.clock(),
                               .scope = scope_,
                               .texts = ui::Texts::english(),
                               .homeDirectory = root_ / "home",
                               .operatingSystemVersion =
                                   [] {
                                       return platform::system::OperatingSystemVersion{15, 1, 0};
                                   }},
            .addinFolder = container_.addinFolderURL(),
            .installedPackage = container_.installedPpamURL(),
            .installedLibrary = container_.installedLibraryURL(),
            .installedWebExtensions = container_.installedWebExtensionsURL(),
            .stagedAddinUpdate = container_.stagedAddinUpdateURL(),
            .bundleResources = resources_,
            .homeDirectory = root_ / "home",
            .publicSite = "https://tavit.example"};
        // The hooks replace effects that would leave the test: opening a page only records its
        // address and reports success, and ending the app only raises a counter. The disabled flag
        // is read when the flow asks, so it can be set at any time before that.
        InstallFlow::Optional optional{.isAddinDisabled = [this] { return addinDisabled_; },
                                       .openUrl =
                                           [this](const platform::url::Url& url) {
                                               opened_.push_back(url.string());
                                               return true;
                                           },
                                       .quitApp = [this] { return countQuit(&quits_); },
                                       .terminate = [this] { ++terminations_; },
                                       .crashReporter = crash_};
        services::TavitGlobalApiClient api({}, session(io),
                                           apiBase.empty() ? standIn_.url("/global/api/") : apiBase);
        auto flow =
            InstallFlow::make(appState_, shell::BuildInfo(3967, "1.14.1", kIdentity, "main", "abc"),
                              kComputerId, api, telemetry_, true, std::move(deps), std::move(optional),
                              platform::log::Logger("InstallFlow", installLog()));
        // The fixture keeps a share of every flow until it is destroyed, because many tests drop
        // the returned pointer at once while screens, buttons and spawned tasks of that flow are
        // still in use.
        flows_.push_back(flow);
        return flow;
    }

    // The pointer is a parameter and so is copied into the coroutine's frame. It stays usable
    // after the lambda that made the task has returned, which captures of a lambda that was itself
    // a coroutine would not.
    static platform::async::Task<void> countQuit(int* quits) {
        ++*quits;
        co_return;
    }

    // Turns the loop, moving virtual time on in small steps, until `done` holds; a wait that runs out ends
    // the case with what was shown and logged.
    void turnUntil(const std::function<bool()>& done, std::string_view what,
                   const std::source_location& where = std::source_location::current()) {
        // Two clocks are at work. The deadline is in real time, so a hung test ends; each round
        // gives real network and process work up to 25 ms and then moves the loop's virtual clock
        // by 50 ms, so that the flow's timers come due.
        const auto deadline = std::chrono::steady_clock::now() + tavit::testing::kWaitLimit;
        while (!loop_.run_until(done, std::chrono::milliseconds(25))) {
            if (std::chrono::steady_clock::now() >= deadline) {
                tavit::testing::waitRanOut(std::string(what) + "; showing " + shownTitle() + "\n" + dumpLog(),
                                           tavit::testing::kWaitLimit, where);
            }
            loop_.advance(std::chrono::milliseconds(50));
        }
    }
    // Gives null when another kind of screen is showing, hence the null checks in the tests. The
    // pointer leads into the state's current view and is stale as soon as another screen replaces
    // it: copy what is needed beyond that point, as the test with the close button does.
    template <typename View>
    const View* view() const {
        return std::get_if<View>(&appState_->activeView());
    }
    // Visits whichever view is active and compares its title when that type has one. A view
    // without a title never matches, so waiting for a title simply passes over it.
    bool showing(const std::string& title) const {
        return std::visit(
            [&](const auto& shown) {
                if constexpr (requires { shown.title; })
                    return shown.title == title;
                return false;
            },
            appState_->activeView());
    }
    // For the message of a wait that ran out: the title, followed by " / " and the details when
    // the view has any. Views with neither give an empty text.
    std::string shownTitle() const {
        return std::visit(
            [&](const auto& shown) -> std::string {
                std::string text;
                if constexpr (requires { shown.title; })
                    text = shown.title;
                if constexpr (requires { shown.details; })
                    text += " / " + shown.details;
                return text;
            },
            appState_->activeView());
    }
    // Starts the flow as a task of scope_ and turns the loop until the named screen is up. start()
    // itself need not have finished by then.
    void run(const std::shared_ptr<InstallFlow>& flow, const std::string& untilTitle) {
        scope_.spawn(loop_, flow->start());
        turnUntil([&] { return showing(untilTitle); }, "the screen " + untilTitle);
    }
    // The button's work is only spawned here. Its effects show once the loop is turned, so a
    // turnUntil or an advance has to follow.
    void pressButton(const shell::ActionButton& button) { scope_.spawn(loop_, press(button)); }

    std::string dumpLog() const {
        std::string text;
        const auto records = installLog()->records();
        for (std::size_t i = firstRecord_; i < records.size(); ++i)
            text += "\n" + records[i].message;
        return text;
    }
    // The app events that reached the service.
    std::vector<std::string> events() const {
        // Keeps the requests in the order of their arrival and leaves out those for other routes.
        // A body without an "event" makes the JSON access throw, which fails the test.
        std::vector<std::string> names;
        for (const auto& request : standIn_.requests()) {
            if (request.path == kTelemetryPath)
                names.push_back(nlohmann::json::parse(request.body).at("event").get<std::string>());
        }
        return names;
    }
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // Prefixes are enough because the messages often end in a system's or the service's own error
    // text. The level must be equal: the same text at another level does not count.
    bool logged(Level level, const std::string& prefix) const {
        const auto records = installLog()->records();
        for (std::size_t i = firstRecord_; i < records.size(); ++i) {
            if (records[i].level == level && records[i].message.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    }

    // The spans of the `count`th transaction sent (the one and only, by default), in order, and the
    // transaction's own status.
    std::vector<SpanRow> sentSpans(std::string* transactionStatus = nullptr, std::size_t count = 1) {
        // The count is the total since the test began, not since the last call. Waiting for io_ to
        // be idle as well gives a surplus envelope the time to arrive, so that the equality check
        // below can notice it. With fewer envelopes than asked for, the result is empty and the
        // caller's comparison fails too.
        tavit::testing::waitUntil(
            loop_, [&] { return envelopes_.envelopes().size() >= count && io_.active() == 0; });
        const auto envelopes = envelopes_.envelopes();
        EXPECT_EQ(envelopes.size(), count);
        if (envelopes.size() < count)
            return {};
        const auto payload = envelopes[count - 1].items.at(0).json();
        EXPECT_EQ(payload.at("transaction"), "InstallFlow");
        const auto& trace = payload.at("contexts").at("trace");
        EXPECT_EQ(trace.at("op"), "start()");
        if (transactionStatus != nullptr)
            *transactionStatus = trace.at("status").get<std::string>();
        std::vector<SpanRow> rows;
        for (const auto& span : payload.at("spans")) {
            // The parent is compared with the transaction's own span id, so that the row tells a
            // direct child from a span that hangs elsewhere.
            rows.push_back({span.at("op").get<std::string>(), span.at("status").get<std::string>(),
                            span.at("parent_span_id") == trace.at("span_id")});
        }
        return rows;
    }

    void startPowerPoint() {
        // The copied program sleeps for 30 seconds, which bounds how long a test can count on
        // PowerPoint running.
        powerPoint_ = platform::workspace::ChildProcess::spawn(
            powerPointProgram_, platform::workspace::SpawnOptions::with_arguments({"30"}));
    }
    // Waiting after the signal matters: until its parent collects it, a process that has ended
    // keeps its process id, so the test could go on while PowerPoint still seemed to exist.
    void quitPowerPoint() {
        ::kill(powerPoint_.pid(), SIGTERM);
        powerPoint_.wait();
    }

    // mkdtemp writes the chosen name over the X's in the string's own buffer and returns that
    // buffer, so the string must be writable and must live until the path is built from it. The
    // folder is new, so tests running side by side do not meet.
    static fs::path makeRoot() {
        std::string pattern = (fs::temp_directory_path() / "tavit-install-XXXXXX").string();
        return ::mkdtemp(pattern.data());
    }

    // Members are initialized in the order they stand here, and root_ comes first because nearly
    // all the paths below are made from it. Likewise loop_, io_, container_ and settings_ have to
    // stay above the members whose initializers use them.
    fs::path root_ = makeRoot();
    OfficeContainer container_{root_ / "home", root_ / "Applications"};
    fs::path resources_ = root_ / "Tavit.app" / "Contents" / "Resources";
    fs::path powerPointProgram_ = root_ / "PowerPoint";
    ServiceStandIn standIn_{ServiceStandIn::Options{&authority()}};
    AddinUpdateRoutes routes_{standIn_};
    EnvelopeRoute envelopes_{kCrashKey};
    platform::http::IoThread io_;
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"install flow test"};
    std::shared_ptr<platform::crash::CrashReporter> crash_ =
        std::make_shared<platform::crash::CrashReporter>();
    std::shared_ptr<AppState> appState_ = std::make_shared<AppState>(nullptr, AppState::loadingView());
    // The preferences live in a folder under root_, so each test starts without a stored add-in
    // version and leaves the user's own preferences alone.
    shell::AppSettings settings_{platform::settings::UserDefaults(
        shell::kAppSettingsDomain,
        {.folder = root_ / "prefs", .arguments = platform::settings::ArgumentDomain{}})};
    // Looks at the same database, library, extension and settings that the flow writes to. A
    // second flow in the same test therefore judges the real result of the first.
    utils::InstallationCheck check_{
        utils::InstallationCheck::Options{.registry = registry(),
                                          .installedLibraryPath = container_.installedLibraryURL(),
                                          .installedWebExtensionPath = container_.installedWebExtensionURL(),
                                          .installedAppPath = container_.installedAppURL(),
                                          .appDefaults = settings_.defaults(),
                                          .background = loop_}};
    platform::workspace::Applications applications_{
        {{InstallFlow::kPowerPointBundleIdentifier, powerPointProgram_}}};
    // Works on the loop's virtual clock, so its waits pass when a test advances time. The
    // temporary folder it is given is the one SetUp creates.
    utils::PowerPointUtil powerPointUtil_{applications_, loop_, loop_.clock(), root_ / "tmp"};
    platform::volumes::FakeVolumes volumes_;
    // The client's prefix is what the events begin with when they arrive, as in
    // "integrations-tfm-installed". The version "1.14.1.3967" joins the marketing version and the
    // build number that makeFlow puts into BuildInfo, so these change together.
    std::shared_ptr<common::telemetry::TelemetryClient> telemetry_ = common::telemetry::TelemetryClient::make(
        {std::make_shared<const telemetry::TavitApiTelemetryDestination>(
            standIn_.url("/eu1/api/v0.5/"), std::map<std::string, std::string>{}, io_,
            platform::http::TlsTrust::only(authority().certificatePem()))},
        "integrations-tfm", {"mac", "1.14.1.3967", kComputerId, "instance-1"},
        {"tavit-for-mac", std::nullopt, "instance-1"}, {"1.14.1.3967", kComputerId, "15.1.0"},
        {&loop_, &scope_});
    platform::workspace::ChildProcess powerPoint_;
    AppState::Subscription subscription_;
    std::vector<std::shared_ptr<InstallFlow>> flows_;
    // Index of the first log record that belongs to the current test. Tests that loop over cases
    // move it forward so that a message from an earlier case cannot satisfy a later one.
    std::size_t firstRecord_ = 0;
    int installRuns_ = 0;
    bool addinDisabled_ = false;
    bool refuseAccess_ = false;
    std::vector<std::string> opened_;
    int quits_ = 0;
    int terminations_ = 0;
};

TEST_F(InstallFlowTest, AFreshInstallPutsEverythingInPlaceAndEndsWithTheEventAndOneTrace) {
    const auto flow = makeFlow(io_);
    run(flow, "Installation finished");

    // Folder, package (made for this app's identity), library, the three rows and the version.
    EXPECT_TRUE(fs::is_directory(container_.addinFolderURL()));
    EXPECT_EQ(utils::InstallationCheck::readPpamCodeIdentity(container_.installedPpamURL()).value(),
              kIdentity);
    // The package is downloaded under a name with this suffix. After success that file must be
    // gone, with only the checked package in place.
    EXPECT_FALSE(fs::exists(container_.installedPpamURL().string() + InstallFlow::kPackageDownloadSuffix));
    EXPECT_EQ(fileBytes(container_.installedLibraryURL()), kLibraryBytes);
    // The library's web-process extension lies beside it, where the library looks for it.
    EXPECT_EQ(container_.installedWebExtensionURL(),
              container_.installedLibraryURL().parent_path() / "WebExtensions" / "libTavitWebExtension.so");
    EXPECT_EQ(fileBytes(container_.installedWebExtensionURL()), kExtensionBytes);
    const OfficeRegistry rows = registry();
    EXPECT_EQ(rows.getStringValue("Path"), container_.installedPpamURL().string());
    EXPECT_EQ(rows.getRegisteredComputerId(), kComputerId);
    EXPECT_EQ(valueNames(), (std::vector<std::string>{"AutoLoad", "ComputerId", "Path"}));
    EXPECT_EQ(settings_.installedPowerpointAddinMarketingVersion(), "1.14.1");
    // The flow still reports the state it found when it began, although the installation is
    // complete by now.
    EXPECT_EQ(flow->initialInstallationState(), InstallationState::notInstalled());

    // Only the ejectable volume named exactly "Tavit" is ejected.
    EXPECT_EQ(volumes_.unmounted, std::vector<fs::path>{"/Volumes/Tavit"});
    EXPECT_TRUE(logged(Level::info, "Unmounting 1 Tavit DMG volume(s)..."));

    const auto* finished = view<AppState::Finished>();
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->text, "Tavit is ready to use in PowerPoint.");
    EXPECT_EQ(finished->button.title, "Open Onboarding");
    EXPECT_EQ(finished->button.loadingTitle, "Downloading...");
    EXPECT_TRUE(logged(Level::info, "Installation finished."));
    // The finished screen does not wait for the event to be delivered, so the request has to be
    // awaited before the loop below can inspect it.
    tavit::testing::waitUntil(loop_, [&] {
        for (const auto& request : standIn_.requests())
            if (request.path == kTelemetryPath)
                return true;
        return false;
    });
    // Every telemetry request is checked, not only the first, so an additional event of another
    // name would fail here. The package request is compared as a whole: it may carry these two
    // fields and nothing else.
    for (const auto& request : standIn_.requests()) {
        if (request.path == kTelemetryPath) {
            EXPECT_EQ(nlohmann::json::parse(request.body).at("event"), "integrations-tfm-installed");
        }
        if (request.path == standins::service::kPackageGeneratorPath) {
            EXPECT_EQ(
                nlohmann::json::parse(request.body),
                (nlohmann::json{{"homeDirectory", (root_ / "home").string()}, {"codeIdentity", kIdentity}}));
        }
    }

    // Opening the onboarding presentation ends the trace and the app.
    routes_.servePresentation("presentation bytes");
    pressButton(finished->button);
    turnUntil([&] { return terminations_ == 1; }, "the app to be ended");
    std::string status;
    // The transaction stays open while the finished screen is shown. Opening the presentation is
    // therefore the eighth span of the same trace, and the trace can be checked only after the
    // button was pressed.
    EXPECT_EQ(sentSpans(&status), (std::vector<SpanRow>{
                                      {"checkPowerPointIsNotRunning()", "ok", true},
                                      {"createAddinFolder()", "ok", true},
                                      {"downloadAddin()", "ok", true},
                                      {"copyDylib()", "ok", true},
                                      {"registerAddin()", "ok", true},
                                      {"storeInstalledVersionToAppUserDefaults()", "ok", true},
                                      {"unmountTavitVolume()", "ok", true},
                                      {"openOnboardingPresentation()", "ok", true},
                                  }));
    EXPECT_EQ(status, "ok");
}

TEST_F(InstallFlowTest, OfflineShowsTheOfflineScreenAndTryAgainStartsOverAtThePowerPointCheck) {
    // Only the flow's API client runs on this thread. The crash reporter keeps io_, which is why
    // the trace of the offline run still arrives below.
    platform::http::IoThread offline(platform::http::IoThread::Options{.is_online = [] { return false; }});
    // Nothing answers there, and the machine says it has no network.
    const auto flow = makeFlow(offline, "https://service.invalid/global/api/");
    run(flow, "Your Mac is offline");
    const auto* error = view<AppState::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->suggestion, "Please check your internet connection.");
    EXPECT_EQ(error->details.rfind("Computer is offline. ERROR: ", 0), 0u) << error->details;
    ASSERT_TRUE(error->actionButton.has_value());
    EXPECT_EQ(error->actionButton->title, "Try again");
    EXPECT_TRUE(logged(Level::warning, "Computer is offline. ERROR="));
    EXPECT_TRUE(logged(Level::warning,
                       "Unable to continue the install flow: Failed to download the add-in PPAM file."));
    EXPECT_TRUE(fs::is_directory(container_.addinFolderURL()));
    EXPECT_FALSE(fs::exists(container_.installedPpamURL()));
    std::string status;
    // Being offline marks the download span "unavailable", unlike the "internal_error" of a
    // refused step, while the transaction as a whole still ends "ok". The list stops at the
    // download: no later step was begun.
    EXPECT_EQ(sentSpans(&status), (std::vector<SpanRow>{
                                      {"checkPowerPointIsNotRunning()", "ok", true},
                                      {"createAddinFolder()", "ok", true},
                                      {"downloadAddin()", "unavailable", true},
                                  }));
    EXPECT_EQ(status, "ok");

    // The new run begins with the PowerPoint check: with PowerPoint started meanwhile it stops there.
    startPowerPoint();
    pressButton(*error->actionButton);
    turnUntil([&] { return showing("PowerPoint is running"); }, "the screen \"PowerPoint is running\"");
    EXPECT_EQ(installRuns_, 2);
}

// The answer is quoted in the details and the error line as the service sent it, whatever its bytes; a body
// stopped at its bound is cut back to a character's start and ends in "…". What prints it shows it alike (the
// silent run's line, the details sheet): valid UTF-8 without NUL or a control character of the server's, its
// tabs and line breaks kept.
TEST_F(InstallFlowTest, ARefusedPackageRequestShowsTheServicesAnswerInTheDetails) {
    using namespace std::string_view_literals;
    // The UTF-8 form of U+FFFD, the replacement character, which the shown texts carry wherever a
    // byte or a control character of the answer cannot be displayed.
    const std::string r = "\xEF\xBF\xBD";
    // 3000 characters of two bytes make 6000 bytes. The expected quote keeps 4092 of them, which
    // is 2046 whole characters, and adds the three bytes of "…" for 4095 in all. An odd cut such
    // as 4093 would leave half a character before the "…".
    std::string twoByteCharacters;
    for (int i = 0; i < 3000; ++i)
        twoByteCharacters += "\xC3\xA9";
    const std::u16string utf16 = u"Server error";
    std::string utf16Shown;
    // In little-endian UTF-16 each of these letters is its ASCII byte followed by a zero byte. The
    // letter is shown as it is and the zero as a replacement character, so the 12 letters give 24
    // shown characters.
    for (const char16_t unit : utf16) {
        utf16Shown += static_cast<char>(unit) + r;
    }
    // Each case has two expectations. The quoted form goes into the details and the log with the
    // service's bytes untouched; the shown form is what the two printing functions make of it. In
    // the last case "\xC2\x9B" is one control character of two bytes and so becomes one
    // replacement, while "\x08\x7F" are two and become two.
    const struct {
        const char* name;
        std::string body;
        std::string quoted;
        // How the silent run and the sheet show it.
        std::string shown;
    } cases[] = {
        {"plain", "generator is down for maintenance", "generator is down for maintenance",
         "generator is down for maintenance"},
        {"ISO-8859-1", "Ung\xFCltige Anfrage f\xFCr M\xFCller", "Ung\xFCltige Anfrage f\xFCr M\xFCller",
         "Ung" + r + "ltige Anfrage f" + r + "r M" + r + "ller"},
        {"Windows-1252", "\x93Wartung\x94 \x96 5 \x80", "\x93Wartung\x94 \x96 5 \x80",
         r + "Wartung" + r + " " + r + " 5 " + r},
        {"UTF-8 past the bound, cut inside a character", twoByteCharacters,
         twoByteCharacters.substr(0, 4092) + "\xE2\x80\xA6",
         twoByteCharacters.substr(0, 4092) + "\xE2\x80\xA6"},
        // Made from the literal's own length: its NULs would end a plain C string.
        {"NUL bytes", std::string("code\0 42\0 down"sv), std::string("code\0 42\0 down"sv),
         "code" + r + " 42" + r + " down"},
        {"UTF-16LE", std::string(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2),
         std::string(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2), utf16Shown},
        {"control characters",
         "\x1B[2J\x1B]0;owned\x07\tdown\x08\x7F\r\n\xC2\x9B"
         "1m",
         "\x1B[2J\x1B]0;owned\x07\tdown\x08\x7F\r\n\xC2\x9B"
         "1m",
         r + "[2J" + r + "]0;owned" + r + "\tdown" + r + r + "\r\n" + r + "1m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case looks only at its own log records, because the cases share their message
        // prefix and one handler.
        firstRecord_ = installLog()->records().size();
        routes_.serveGenerator(std::nullopt, Reply::withStatus(500, c.body));
        run(makeFlow(io_), "Tavit cannot be installed");
        const auto* error = view<AppState::Error>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->suggestion, "Installation wasn\u2019t completed. Please contact support.");
        const std::string prefix = "Unable to download PPAM from service.\nResponse: ";
        const std::string message = prefix + c.quoted;
        EXPECT_EQ(error->details.rfind(message + " ERROR: ", 0), 0u) << error->details;
        EXPECT_FALSE(error->actionButton.has_value());
        EXPECT_TRUE(logged(Level::error, message + " ERROR=")) << dumpLog();
        // The refusal stops the run at the download, so neither a package nor the library, which
        // is copied in a later step, may be there.
        EXPECT_FALSE(fs::exists(container_.installedPpamURL()));
        EXPECT_FALSE(fs::exists(container_.installedLibraryURL()));

        const std::string printed = shell::printedForm(AppState::ActiveView{*error});
        const std::string sheet = ui::ErrorDetailSheetView::shownText(error->details);
        for (const std::string& text : {printed, sheet}) {
            EXPECT_NE(text.find(prefix + c.shown + " ERROR: "), std::string::npos) << text;
            EXPECT_TRUE(platform::text::is_valid_utf8(text));
            // The string view literal matters: its length includes the leading NUL. As a plain C
            // string the set of characters would end at once, be empty and find nothing.
            EXPECT_EQ(text.find_first_of("\0\x1B\x07\x08\x7F"sv), std::string::npos);
            // These two bytes are searched for as a pair, since each of them alone can be a proper
            // part of other UTF-8 characters.
            EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos);
        }
        EXPECT_EQ(printed.rfind("error(title: \"Tavit cannot be installed\", suggestion: ", 0), 0u)
            << printed;
    }
    // Each of the seven cases sends one transaction, so the envelopes are awaited up to that
    // number and the last one is examined.
    EXPECT_EQ(sentSpans(nullptr, std::size(cases)).back(),
              (SpanRow{"downloadAddin()", "internal_error", true}));
}

TEST_F(InstallFlowTest, APackageForAnotherIdentityIsNeitherKeptNorRegistered) {
    // The request itself succeeds here. The run fails because the identity in the received package
    // is compared with the app's own, and this happens before the package takes its final name.
    routes_.serveGenerator(std::string("someone-elses-addin"));
    run(makeFlow(io_), "Tavit cannot be installed");
    const auto* error = view<AppState::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(
        error->details,
        std::string("Unable to download PPAM from service. ERROR: The downloaded add-in package carries the "
                    "code identity \"someone-elses-addin\" instead of \"") +
            kIdentity + "\".");
    EXPECT_FALSE(fs::exists(container_.installedPpamURL()));
    EXPECT_FALSE(fs::exists(container_.installedPpamURL().string() + InstallFlow::kPackageDownloadSuffix));
    // Registration and the copying of the library come after the download, so a refused package
    // must leave no trace of either.
    EXPECT_EQ(registry().getRegisteredAddinPath(), std::nullopt);
    EXPECT_FALSE(fs::exists(container_.installedLibraryURL()));
}

// A step the file system, the registry or the service refuses ends the run on its own error screen, with
// the failure's text in the details and the log, and its span marked failed.
TEST_F(InstallFlowTest, ARefusedStepShowsItsFailureAndEndsTheRun) {
    // arrange runs after the reset of the group container and before the flow is made, so whatever
    // it breaks is in place when the installation check looks.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // Pressed on the finished screen first ("Open Onboarding").
        bool openOnboarding;
        std::string title;
        std::string details;
        Level level;
        std::string failedStep;
    };
    // The cases fail at different depths. A plain file where a folder belongs stops the second
    // step. The trigger refuses only inserts, so the check can still read the database and the run
    // gets as far as registering. The last case serves no presentation, so the installation
    // completes and only the button fails.
    const Case cases[] = {
        {"add-in folder blocked by a file",
         [&] { std::ofstream(container_.groupContainerURL() / "User Content.localized") << "not a folder"; },
         false, "Tavit cannot be installed", "Unable to create the add-in folder.", Level::error,
         "createAddinFolder()"},
        {"registration database refuses writes",
         [&] {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(container_.registrationDatabaseURL().c_str(), &db), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(db,
                                    "CREATE TRIGGER refuse BEFORE INSERT ON HKEY_CURRENT_USER_values "
                                    "BEGIN SELECT RAISE(ABORT, 'the database is read-only'); END;",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
         },
         false, "Tavit cannot be installed", "Unable to register the add-in.", Level::warning,
         "registerAddin()"},
        {"onboarding presentation missing", [&] {}, true, "Onboarding presentation cannot be opened",
         "Unable to download and open the onboarding presentation.", Level::error,
         "openOnboardingPresentation()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away what the case before left, so a blocking file or an installed library does
        // not reach the next one.
        fs::remove_all(container_.groupContainerURL());
        createDatabase();
        // Envelopes add up over the cases. In the second case one is already there, so sentSpans
        // is asked for two and reads the second.
        const std::size_t envelopesBefore = envelopes_.envelopes().size();
        firstRecord_ = installLog()->records().size();
        c.arrange();
        const auto flow = makeFlow(io_);
        if (c.openOnboarding) {
            run(flow, "Installation finished");
            const auto* finished = view<AppState::Finished>();
            ASSERT_NE(finished, nullptr);
            pressButton(finished->button);
            turnUntil([&] { return showing(c.title); }, "the screen " + c.title);
        } else {
            run(flow, c.title);
        }
        const auto* error = view<AppState::Error>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->details.rfind(c.details + " ERROR: ", 0), 0u) << error->details;
        // The separator " ERROR: " is 8 characters long, so a longer text proves that the
        // failure's own words follow it.
        EXPECT_GT(error->details.size(), c.details.size() + 8) << "no failure text";
        EXPECT_TRUE(logged(c.level, c.details + " ERROR=")) << dumpLog();
        EXPECT_EQ(terminations_, 0);
        // The onboarding case is left out because its installation succeeded: the add-in is
        // registered by then and rightly stays so.
        if (!c.openOnboarding) {
            EXPECT_EQ(registry().getRegisteredAddinPath(), std::nullopt);
            const auto spans = sentSpans(nullptr, envelopesBefore + 1);
            ASSERT_FALSE(spans.empty());
            EXPECT_EQ(spans.back(), (SpanRow{c.failedStep, "internal_error", true}));
        }
    }
}

TEST_F(InstallFlowTest, PowerPointRunningWaitsAndItsQuittingRestartsTheInstallationExactlyOnce) {
    startPowerPoint();
    run(makeFlow(io_), "PowerPoint is running");
    const auto* info = view<AppState::Info>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->text, "To continue the installation, please close PowerPoint.");
    EXPECT_EQ(info->button.title, "Close PowerPoint");
    EXPECT_TRUE(logged(Level::warning, "PowerPoint is running."));
    EXPECT_TRUE(logged(Level::warning, "Unable to continue the install flow: PowerPoint is running."));
    // The check for PowerPoint is the first step, so while it runs not even the folder has been
    // created. The trace of the stopped run is sent all the same, with its single span marked
    // "aborted".
    EXPECT_FALSE(fs::exists(container_.addinFolderURL()));
    EXPECT_EQ(sentSpans(), (std::vector<SpanRow>{{"checkPowerPointIsNotRunning()", "aborted", true}}));

    // Still running a few ticks later: nothing starts.
    loop_.advance(std::chrono::seconds(3));
    EXPECT_EQ(installRuns_, 1);

    // The button asks PowerPoint to quit while the watch keeps looking: whichever sees it gone first
    // starts the one new run.
    const shell::ActionButton closeButton = info->button;
    pressButton(closeButton);
    quitPowerPoint();
    turnUntil([&] { return showing("Installation finished"); }, "the screen \"Installation finished\"");
    loop_.advance(std::chrono::seconds(3));
    // Pressing the old button again, with the installation done and PowerPoint gone, must not
    // start a third run.
    pressButton(closeButton);
    loop_.advance(std::chrono::seconds(3));
    // The two runs are the one that stopped at the check and the one after PowerPoint quit. Only
    // the second got as far as the download, hence the single package request.
    EXPECT_EQ(installRuns_, 2);
    std::size_t generated = 0;
    for (const auto& request : standIn_.requests())
        generated += request.path == standins::service::kPackageGeneratorPath ? 1 : 0;
    EXPECT_EQ(generated, 1u);
    EXPECT_EQ(registry().getRegisteredComputerId(), kComputerId);
}

// The library is installed with what it needs at run time: an installation that lost the web-process
// extension is damaged and its repair puts the extension back, replacing what stood there; a bundle without
// the extension installs no library at all.
TEST_F(InstallFlowTest, TheLibraryIsInstalledRepairedAndRefusedTogetherWithItsWebExtension) {
    run(makeFlow(io_), "Installation finished");
    ASSERT_EQ(fileBytes(container_.installedWebExtensionURL()), kExtensionBytes);

    // A library of the app's version that lost its extension.
    utils::testing::writeFile(container_.installedLibraryURL(), utils::testing::ThinImage{}.bytes());
    fs::remove(container_.installedWebExtensionURL());
    // A file that the bundle does not have. It shows whether the repair replaces the whole folder
    // or merely copies over it.
    std::ofstream(container_.installedWebExtensionsURL() / "stale.so") << "left from before";
    const auto repair = makeFlow(io_);
    run(repair, "Are you sure you want to repair Tavit?");
    EXPECT_EQ(repair->initialInstallationState(),
              InstallationState::damagedInstallation(
                  "Unable to check the installation. Error: Unable to read the web extension of the add-in "
                  "dynamic library at " +
                  container_.installedWebExtensionURL().string() + ". Reason: File not found.."));
    const auto* question = view<AppState::Confirmation>();
    ASSERT_NE(question, nullptr);
    pressButton(question->primaryButton);
    turnUntil([&] { return showing("Tavit was repaired"); }, "the screen \"Tavit was repaired\"");
    EXPECT_EQ(fileBytes(container_.installedWebExtensionURL()), kExtensionBytes);
    EXPECT_FALSE(fs::exists(container_.installedWebExtensionsURL() / "stale.so"));
    const auto records = installLog()->records();
    // logged compares only the beginning of a message. Here the path in the middle depends on the
    // temporary root, so the start and the end are tested separately.
    EXPECT_TRUE(std::any_of(records.begin() + static_cast<std::ptrdiff_t>(firstRecord_), records.end(),
                            [](const auto& record) {
                                return record.level == Level::info &&
                                       record.message.rfind("Removing ", 0) == 0 &&
                                       record.message.ends_with("/WebExtensions/.");
                            }))
        << dumpLog();

    // A bundle that lost the extension fails the step before touching the installed library.
    fs::remove_all(container_.groupContainerURL());
    createDatabase();
    fs::remove_all(resources_ / "WebExtensions");
    const auto refused = makeFlow(io_);
    run(refused, "Tavit cannot be installed");
    const auto* error = view<AppState::Error>();
    ASSERT_NE(error, nullptr);
    const std::string text =
        "Unable to copy the DYLIB file. Error: Resource \"WebExtensions\" not found in the application "
        "bundle.";
    EXPECT_EQ(error->details, text);
    EXPECT_TRUE(logged(Level::error, text));
    EXPECT_TRUE(logged(Level::warning, "Unable to continue the install flow: Failed to copy the DYLIB."));
    // The bundle still has the library itself. Its absence from the add-in folder shows that the
    // extension is looked for before anything is copied; registration, which follows the copying,
    // was not reached either.
    EXPECT_FALSE(fs::exists(container_.installedLibraryURL()));
    EXPECT_EQ(registry().getRegisteredAddinPath(), std::nullopt);
}

// PowerPoint stopped during an update of the library: the check sends the user to the repair, and the
// repair removes the transaction folders (a link among them removed as a link) and the staged update, so that
// PowerPoint's next start finds nothing to finish over the repaired files.
TEST_F(InstallFlowTest, ARepairRemovesWhatAnInterruptedUpdateLeft) {
    run(makeFlow(io_), "Installation finished");
    const fs::path folder = container_.addinFolderURL();
    // Target of the link made below. Its file must survive: a removal that followed the link would
    // empty this folder, which does not belong to the add-in.
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "kept") << "kept";
    fs::create_directories(folder / ".TavitUpdateTransaction-A");
    std::ofstream(folder / ".TavitUpdateTransaction-A" / "new-libTavitWebExtension.so") << "next build";
    fs::create_directory_symlink(outside, folder / ".TavitUpdateFinished-B");
    fs::create_directories(container_.stagedAddinUpdateURL());
    std::ofstream(container_.stagedAddinUpdateURL() / "libTavitAddin.dylib") << "next build";

    const auto repair = makeFlow(io_);
    run(repair, "Are you sure you want to repair Tavit?");
    // Two leftovers are present and the state names one of them, the first by alphabetical order.
    // The repair has to remove both.
    EXPECT_EQ(repair->initialInstallationState(),
              InstallationState::damagedInstallation(
                  "An interrupted update of the add-in left .TavitUpdateFinished-B in the add-in folder."));
    pressButton(view<AppState::Confirmation>()->primaryButton);
    turnUntil([&] { return showing("Tavit was repaired"); }, "the screen \"Tavit was repaired\"");

    // The status of the entry itself is asked for, since exists on a path follows links. A link
    // left behind with its target gone would otherwise pass as removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / ".TavitUpdateTransaction-A")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / ".TavitUpdateFinished-B")));
    EXPECT_FALSE(fs::exists(container_.stagedAddinUpdateURL()));
    EXPECT_EQ(fileBytes(outside / "kept"), "kept");
    EXPECT_EQ(fileBytes(container_.installedWebExtensionURL()), kExtensionBytes);
}

TEST_F(InstallFlowTest, TheCheckDecidesBetweenQuestionsScreensAndTheFinalTitleAndEvent) {
    // firstTitle is the screen where the run first stops. With an answer, that screen is a
    // question whose main button is pressed and finalTitle comes after it; without one, both
    // titles are the same screen. No event means the run must end before it changes anything.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string firstTitle;
        // Pressed on the first screen, when it asks.
        std::optional<std::string> answer;
        std::string finalTitle;
        std::string finalLog;
        std::optional<std::string> event;
    };
    // A failed eject is only logged: the installation still finishes and sends its event. Likewise
    // a disabled add-in is installed in full, and only the finished screen's button differs, as
    // the end of this test shows.
    const Case cases[] = {
        // Registered, but no library: a damaged installation is repaired only when confirmed.
        {"damaged", [&] { registry().registerAddin("old-computer"); },
         "Are you sure you want to repair Tavit?", "Repair", "Tavit was repaired", "Repair finished.",
         "integrations-tfm-repaired"},
        {"disabled by a profile", [&] { addinDisabled_ = true; }, "Installation finished", std::nullopt,
         "Installation finished", "Installation finished.", "integrations-tfm-installed"},
        {"eject fails", [&] { volumes_.failing = {"/Volumes/Tavit"}; }, "Installation finished", std::nullopt,
         "Installation finished",
         "Unable to unmount volume file:///Volumes/Tavit. ERROR=", "integrations-tfm-installed"},
        // Below the systems that know Full Disk Access, a refused container ends in the permission screen.
        {"container refused", [&] { refuseAccess_ = true; }, "Permission denied", std::nullopt,
         "Permission denied", "Failed to check installation state: ", std::nullopt},
        {"PowerPoint never started", [&] { fs::remove(container_.registrationDatabaseURL()); },
         "PowerPoint not installed", std::nullopt, "PowerPoint not installed",
         "Failed to check installation state: ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(container_.groupContainerURL());
        createDatabase();
        // events() reads all requests the service holds, so they are dropped before each case to
        // leave only that case's event.
        standIn_.clearRequests();
        addinDisabled_ = false;
        refuseAccess_ = false;
        volumes_.failing.clear();
        // Comes after the resets, which would otherwise undo the flags that it sets and the
        // database that it removes.
        c.arrange();
        const auto flow = makeFlow(io_);
        run(flow, c.firstTitle);
        if (c.answer) {
            const auto* question = view<AppState::Confirmation>();
            ASSERT_NE(question, nullptr);
            EXPECT_EQ(question->primaryButton.title, *c.answer);
            EXPECT_EQ(question->secondaryButton.title, "Close");
            pressButton(question->primaryButton);
            turnUntil([&] { return showing(c.finalTitle); }, "the screen " + c.finalTitle);
        }
        // The expected level follows from how the text ends. Those ending in a space or "=" are
        // beginnings of failure messages and are looked for as warnings, for example "Failed to
        // check installation state: "; complete sentences such as "Repair finished." are looked
        // for as information.
        EXPECT_TRUE(logged(
            c.finalLog.back() == ' ' || c.finalLog.back() == '=' ? Level::warning : Level::info, c.finalLog))
            << dumpLog();
        if (c.event) {
            // Once the first event has arrived the whole list is compared, so a second one
            // received by then fails the case.
            tavit::testing::waitUntil(loop_, [&] { return !events().empty(); });
            EXPECT_EQ(events(), std::vector<std::string>{*c.event});
        } else {
            // With no event to wait for, the loop is run until nothing is queued before the
            // absence is checked.
            loop_.run_until_idle();
            EXPECT_TRUE(events().empty());
            EXPECT_FALSE(fs::exists(container_.addinFolderURL()));
        }
    }

    // "Learn more" of the disabled add-in's screen opens the support page and ends the app.
    createDatabase();
    addinDisabled_ = true;
    run(makeFlow(io_), "Installation finished");
    const auto* finished = view<AppState::Finished>();
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->button.title, "Learn more");
    pressButton(finished->button);
    turnUntil([&] { return terminations_ == 1; }, "the app to be ended");
    // The address is the flow's publicSite followed by the support path, and the list must hold
    // exactly this one page.
    EXPECT_EQ(opened_, std::vector<std::string>{"https://tavit.example/support/tfm/001-disabled-addin"});
}

}  // namespace
}  // namespace tavit::app::flows
