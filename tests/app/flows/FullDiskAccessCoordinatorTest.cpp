// The coordinator on a manual main loop with virtual time: which screen each probe answer leads to, and
// how guidance, a retry and giving up hand control back to the flow.
#include "tavit/app/flows/FullDiskAccessCoordinator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "../support/SecondLanguage.h"
#include "PressButton.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/Runtime.h"
#include "tavit/log/CaptureLogHandler.h"

namespace tavit::app::flows {
namespace {

namespace fs = std::filesystem;
using shell::AppState;
using Purpose = FullDiskAccessCoordinator::Purpose;
using Style = FullDiskAccessCoordinator::PresentationStyle;

// A free function keeps the pointer in the coroutine's own frame. A capturing lambda written as a
// coroutine would depend on the lambda object still being alive when the body runs.
platform::async::Task<void> countGranted(int* granted) {
    ++*granted;
    co_return;
}

using testing::press;

// One manual loop serves as main executor, background executor and clock. Nothing runs and no time
// passes until a test calls run_until_idle() or advance(), which makes the moment of each probe
// predictable.
class FullDiskAccessCoordinatorTest : public ::testing::Test {
  protected:
    void TearDown() override {
        loop_.close();
        scope_.close();
    }

    // The default of 27 is the first version that is probed. A test passes 26 to get the path
    // without any probe.
    std::shared_ptr<FullDiskAccessCoordinator> coordinator(std::int64_t major = 27) {
        FullDiskAccessCoordinator::Environment environment{
            .main = loop_,
            .background = loop_,
            .clock = loop_.clock(),
            .scope = scope_,
            .texts = texts_,
            .homeDirectory = "/Users/ada",
            .operatingSystemVersion =
                [major] {
                    // The version is captured by value because the coordinator calls this after
                    // coordinator() has returned.
                    return platform::system::OperatingSystemVersion{major, 0, 0};
                },
            .directoryReader =
                [this](const fs::path& folder) {
                    // Counts attempts, including those that throw below.
                    ++probes_;
                    // The key is the name of the directory that contains the probed folder: a
                    // probe of .../com.apple.mail/X looks up "com.apple.mail". A name that isn't
                    // in the map can be listed, which counts as access.
                    const int error = errors_.count(folder.parent_path().filename())
                                          ? errors_.at(folder.parent_path().filename())
                                          : 0;
                    // The error code decides the result: EACCES means that access is denied,
                    // ENOENT that this folder can't tell and the next one is tried. Returning
                    // normally means that access is granted.
                    if (error != 0)
                        throw fs::filesystem_error("cannot list", folder,
                                                   std::error_code(error, std::generic_category()));
                },
            .openUrl =
                [this](const platform::url::Url& url) {
                    opened_.push_back(url.string());
                    return true;
                },
            .utilLog = platform::log::Logger("FullDiskAccessUtil", capture_)};
        // Both loggers write to the same capture, so messages() holds the probe's lines and the
        // coordinator's lines together.
        return FullDiskAccessCoordinator::make(appState_, environment,
                                               platform::log::Logger("FullDiskAccessCoordinator", capture_));
    }

    FullDiskAccessCoordinator::Configuration configuration(Style style = Style::interactive) {
        FullDiskAccessCoordinator::Configuration result;
        result.purpose = Purpose::installation;
        result.presentationStyle = style;
        result.cancelButtonTitle = "Cancel";
        // The callbacks only count, so a test can tell a single call from a repeated one.
        result.onAccessRequired = [this] { ++required_; };
        result.onGranted = [this] { return countGranted(&granted_); };
        result.onCancel = [this] { ++cancelled_; };
        return result;
    }

    // Naming the mail folder alone is enough. It is probed first, and a denial settles the answer
    // before the other folders, which could be listed, are tried.
    void deny() { errors_ = {{"com.apple.mail", EACCES}}; }
    void grant() { errors_ = {}; }
    // Has to name each folder that is probed: one left out would be listed without an error and
    // count as granted access.
    void removeProbeFolders() {
        errors_ = {{"com.apple.mail", ENOENT}, {"com.apple.Safari", ENOENT}, {"com.apple.stocks", ENOENT}};
    }

    // Pressing is a coroutine, so it only takes effect when the loop runs.
    void pressButton(const shell::ActionButton& button) {
        scope_.spawn(loop_, press(button));
        loop_.run_until_idle();
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& record : capture_->records())
            texts.push_back(record.message);
        return texts;
    }
    // Compares whole messages, so part of a line doesn't match.
    bool logged(const std::string& text) const {
        const auto texts = messages();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"test"};
    // Starts on the loading view. A test that still finds it there knows that the coordinator has
    // shown no screen.
    std::shared_ptr<AppState> appState_ = std::make_shared<AppState>(nullptr, AppState::loadingView());
    std::shared_ptr<platform::log::CaptureLogHandler> capture_ =
        std::make_shared<platform::log::CaptureLogHandler>();
    std::map<std::string, int> errors_;
    // The texts the coordinators are made with: English unless a test loads another table.
    ui::Texts texts_ = ui::Texts::english();
    int probes_ = 0;
    std::vector<std::string> opened_;
    int required_ = 0;
    int granted_ = 0;
    int cancelled_ = 0;
};

TEST_F(FullDiskAccessCoordinatorTest, BeforeVersion27NothingIsProbed) {
    deny();
    // Access is denied beforehand, so the true result can only come from the version check.
    EXPECT_TRUE(coordinator(26)->ensureAccess(configuration()));
    EXPECT_EQ(probes_, 0);
    ASSERT_EQ(capture_->records().size(), 1u);
    EXPECT_EQ(capture_->records()[0].level, platform::log::Level::debug);
    EXPECT_EQ(capture_->records()[0].message,
              "Full Disk Access is not required for installation on this macOS version.");
    EXPECT_EQ(appState_->activeView(), AppState::loadingView());
}

TEST_F(FullDiskAccessCoordinatorTest, GrantedAccessLetsTheFlowGoOn) {
    EXPECT_TRUE(coordinator()->ensureAccess(configuration()));
    // The first folder that can be listed settles the answer, so the other two are not tried.
    EXPECT_EQ(probes_, 1);
    EXPECT_TRUE(logged("Full Disk Access is granted for installation."));
    EXPECT_EQ(appState_->activeView(), AppState::loadingView());
}

TEST_F(FullDiskAccessCoordinatorTest, GrantingDuringGuidanceResumesOnceWithinASecond) {
    deny();
    const auto fda = coordinator();
    EXPECT_FALSE(fda->ensureAccess(configuration()));
    EXPECT_EQ(required_, 1);
    EXPECT_EQ(opened_, std::vector<std::string>{
                           "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"});
    const auto* guidance = std::get_if<AppState::Guidance>(&appState_->activeView());
    ASSERT_NE(guidance, nullptr);
    EXPECT_EQ(guidance->title, "Allow Full Disk Access");
    EXPECT_EQ(guidance->imageName, "fullDiskAccessGuide");
    EXPECT_EQ(guidance->primaryButton.title, "Open System Settings");
    EXPECT_EQ(guidance->secondaryButton.title, "Cancel");
    EXPECT_TRUE(fda->isMonitoring());

    // Lets the wait start and reach its first sleep before the clock moves.
    loop_.run_until_idle();
    loop_.advance(std::chrono::milliseconds(2500));
    EXPECT_EQ(granted_, 0) << "still denied";
    grant();
    // Probes are a second apart. At 2500 ms those at 1000 and 2000 have been denied, and moving on
    // to 3499 covers the one at 3000, which sees the grant.
    loop_.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(granted_, 1) << "the next probe, at most a second later, sees the grant";
    EXPECT_FALSE(fda->isMonitoring());
    EXPECT_TRUE(logged("Full Disk Access became available. Resuming installation."));
    // Five more seconds would allow several further probes. The count stays at 1 because the first
    // success ends the wait.
    loop_.advance(std::chrono::seconds(5));
    EXPECT_EQ(granted_, 1);
    EXPECT_EQ(cancelled_, 0);
}

TEST_F(FullDiskAccessCoordinatorTest, LeavingDuringGuidanceCancelsTheWait) {
    deny();
    const auto fda = coordinator();
    EXPECT_FALSE(fda->ensureAccess(configuration()));
    loop_.run_until_idle();
    pressButton(std::get<AppState::Guidance>(appState_->activeView()).secondaryButton);
    EXPECT_EQ(cancelled_, 1);
    EXPECT_FALSE(fda->isMonitoring());
    EXPECT_TRUE(logged("The user left Full Disk Access setup during installation."));
    grant();
    // Access is granted after the user has left, so a wait that was still alive would resume the
    // flow within these three seconds.
    loop_.advance(std::chrono::seconds(3));
    EXPECT_EQ(granted_, 0);
    EXPECT_EQ(loop_.clock().pending(), 0u) << "no probe left waiting";
}

TEST_F(FullDiskAccessCoordinatorTest, InformationalStyleOnlyInforms) {
    deny();
    EXPECT_FALSE(coordinator()->ensureAccess(configuration(Style::informational)));
    const auto* info = std::get_if<AppState::Info>(&appState_->activeView());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->title, "Allow Full Disk Access");
    EXPECT_EQ(info->button.title, "Cancel");
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(required_, 0);
    EXPECT_TRUE(logged("Full Disk Access is required but cannot be requested during installation."));
    // Neither counter ever goes down, so a sum of 0 means that neither callback ran. This style
    // starts no wait, whatever time passes.
    loop_.advance(std::chrono::seconds(3));
    EXPECT_EQ(granted_ + cancelled_, 0);
}

TEST_F(FullDiskAccessCoordinatorTest, NoProbeFolderShowsTheUnavailableScreenWithARetry) {
    removeProbeFolders();
    const auto fda = coordinator();
    EXPECT_FALSE(fda->ensureAccess(configuration()));
    // Each missing folder passes the question on to the next, so all three are tried before the
    // coordinator gives up.
    EXPECT_EQ(probes_, 3);
    const std::vector<std::string> lines = messages();
    const auto warnings =
        std::count(lines.begin(), lines.end(),
                   "Unable to determine Full Disk Access because no probe directory exists.");
    EXPECT_EQ(warnings, 2) << "by the probe and by the coordinator";
    const auto* screen = std::get_if<AppState::Confirmation>(&appState_->activeView());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->title, "Full Disk Access cannot be checked");
    EXPECT_EQ(screen->text,
              "Tavit couldn\u2019t verify Full Disk Access. Please try again or restart Tavit.");
    EXPECT_EQ(screen->primaryButton.title, "Try again");

    // Still denied: the retry shows the guidance instead.
    deny();
    // The retry probes again from the start and picks its screen anew, so it can lead from the
    // unavailable screen to the guidance.
    pressButton(std::get<AppState::Confirmation>(appState_->activeView()).primaryButton);
    EXPECT_TRUE(logged("Retrying the Full Disk Access check for installation."));
    ASSERT_NE(std::get_if<AppState::Guidance>(&appState_->activeView()), nullptr);
    EXPECT_EQ(granted_, 0);

    // Granted on a retry from the unavailable screen: the flow resumes once.
    removeProbeFolders();
    // The guidance shown by the retry has started a wait. This second call on the same coordinator
    // must end it, or a later grant would resume the flow once through the wait and once through
    // the button.
    EXPECT_FALSE(fda->ensureAccess(configuration()));
    EXPECT_FALSE(fda->isMonitoring()) << "the unavailable screen ends the wait";
    grant();
    pressButton(std::get<AppState::Confirmation>(appState_->activeView()).primaryButton);
    EXPECT_EQ(granted_, 1);
}

TEST_F(FullDiskAccessCoordinatorTest, ButtonsOfAReleasedCoordinatorDoNothing) {
    deny();
    auto fda = coordinator();
    EXPECT_FALSE(fda->ensureAccess(configuration()));
    // Copies the screen, so its buttons can still be pressed after the coordinator is gone.
    const AppState::Guidance guidance = std::get<AppState::Guidance>(appState_->activeView());
    // The screen in appState_ keeps its buttons, so these must not own the coordinator. With a
    // strong reference it would live on here and the press would count as a cancel.
    fda.reset();
    pressButton(guidance.secondaryButton);
    EXPECT_EQ(cancelled_, 0);
    grant();
    loop_.advance(std::chrono::seconds(2));
    EXPECT_EQ(granted_, 0) << "the wait ends without resuming a flow that is gone";
}

TEST_F(FullDiskAccessCoordinatorTest, TheStandardEnvironmentProbesTheUsersOwnContainers) {
    std::string pattern = (fs::temp_directory_path() / "tavit-fda-home-XXXXXX").string();
    const fs::path home = ::mkdtemp(pattern.data());
    fs::create_directories(home / "Library/Containers/com.apple.Safari");
    // Uses the manual loop's clock, so waits in this runtime follow virtual time too, although it
    // has worker threads of its own.
    platform::async::Runtime runtime(
        loop_, {.utility_threads = 1, .background_threads = 1, .clock = &loop_.clock()});
    platform::workspace::RecordingWorkspace workspace;
    auto environment = FullDiskAccessCoordinator::Environment::standard(
        runtime, platform::system::Locations({home, "/", "/tmp"}),
        platform::system::SystemInfo(
            {.machine_name = {}, .os_version = {{27, 0, 0}}, .locale_identifier = {}}),
        workspace, ui::Texts::english());
    // Redirects the probe's log to the capture, since the standard environment brings its own
    // logger.
    environment.utilLog = platform::log::Logger("FullDiskAccessUtil", capture_);
    const auto fda = FullDiskAccessCoordinator::make(
        appState_, environment, platform::log::Logger("FullDiskAccessCoordinator", capture_));
    // This platform has no such permission: whatever the version, the flow goes on and is told so.
    EXPECT_FALSE(fda->isRequired());
    EXPECT_TRUE(fda->ensureAccess(configuration()));
    EXPECT_TRUE(
        logged("Full Disk Access does not exist on this system: the installation goes on without it."));
    // The flow goes on for a different reason here, so the log must not claim that access was
    // granted.
    EXPECT_FALSE(logged("Full Disk Access is granted for installation."));
    EXPECT_TRUE(workspace.opened().empty());
    // The runtime's threads are stopped before the folder they could probe is removed.
    runtime.shutdown();
    fs::remove_all(home);
}

// The screens' texts come from the bundle's table of the user's language.
TEST_F(FullDiskAccessCoordinatorTest, AGermanTableChangesTheScreensTexts) {
    std::string pattern = (fs::temp_directory_path() / "tavit-fda-texts-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    // The table has to be loaded before coordinator() is called, because that is when the texts
    // are handed over.
    texts_ = testing::loadGermanTable(folder);
    deny();
    const auto fda = coordinator();
    EXPECT_FALSE(fda->ensureAccess(configuration()));
    const auto* guidance = std::get_if<AppState::Guidance>(&appState_->activeView());
    ASSERT_NE(guidance, nullptr);
    EXPECT_EQ(guidance->title, "Vollzugriff erlauben");
    EXPECT_EQ(guidance->primaryButton.title, "Systemeinstellungen öffnen");
    // A text the table lacks shows its English key.
    EXPECT_EQ(guidance->text.rfind("Tavit needs Full Disk Access to install", 0), 0u);

    removeProbeFolders();
    // Shows the second screen with the same coordinator. The result is left unchecked because only
    // the texts matter here.
    fda->ensureAccess(configuration());
    const auto* unavailable = std::get_if<AppState::Confirmation>(&appState_->activeView());
    ASSERT_NE(unavailable, nullptr);
    EXPECT_EQ(unavailable->title, "Der Vollzugriff kann nicht geprüft werden");
    EXPECT_EQ(unavailable->primaryButton.title, "Erneut versuchen");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace tavit::app::flows
