// The uninstall flow over a temporary home: a real registration database, add-in folder, settings file
// and app bundle, with PowerPoint, the system version and the clock scripted.
#include "tavit/app/flows/UninstallFlow.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "../../common/telemetry/TelemetryTestSupport.h"
#include "PressButton.h"
#include "tavit/app/shell/AppSettings.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/officeregistry/OfficeRegistry.h"
#include "tavit/common/officeregistry/OfficeRegistryError.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/testing/OfficeDatabase.h"

namespace tavit::app::flows {
namespace {

namespace fs = std::filesystem;
using common::officeregistry::OfficeRegistry;
using common::officeregistry::OfficeRegistryError;
using shell::AppState;

using testing::press;

// A free coroutine with pointers, so its frame holds all it needs and depends on no lambda object.
// With quits false the call is counted and the timeout stored, but PowerPoint stays running and
// the result is false.
platform::async::Task<bool> closeRecorder(int* calls, std::int64_t* timeout, bool* running, bool quits,
                                          std::int64_t timeoutMs) {
    ++*calls;
    *timeout = timeoutMs;
    if (quits)
        *running = false;
    co_return quits;
}

class UninstallFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavit-uninstall-XXXXXX").string();
        // Every other path is built from this one, so it has to be set first.
        home_ = ::mkdtemp(pattern.data());
        addinFolder_ = home_ / "Office/Add-Ins/TavitAddin";
        stagedUpdate_ = home_ / "Containers/PowerPoint/Tavit/StagedUpdate";
        bundle_ = home_ / "Applications/Tavit.app";
        database_ = home_ / "MicrosoftRegistrationDB.reg";
        // Created here and not with the member, because its folder is known only once the
        // temporary home exists. That is why settings_ is an optional.
        settings_.emplace("com.tavit.tfm", platform::settings::UserDefaultsOptions{
                                               home_ / "Preferences", platform::settings::ArgumentDomain{}});
        // Creates the add-in folder as the parent on the way. The registry's options name this
        // same path as the installed add-in.
        fs::create_directories(addinFolder_ / "TavitAddin.ppam");
        // An update the library downloaded and never installed, and what one it was stopped in left.
        fs::create_directories(stagedUpdate_ / "WebExtensions");
        // Lies inside the add-in folder, so the check that this folder is gone covers the leftover
        // too.
        fs::create_directories(addinFolder_ / ".TavitUpdateTransaction-1");
        fs::create_directories(bundle_ / "Contents");
        // The database has to exist before the add-in can be registered in it on the next line.
        tavit::testing::createOfficeRegistrationDatabase(database_);
        registry().registerAddin("computer-1");
        // A fatal failure in SetUp keeps the test body from running, so no test starts without the
        // recorded version it expects to see removed.
        ASSERT_TRUE(settings_->set(shell::kInstalledPowerpointAddinMarketingVersionKey, "1.14.1"));
    }
    // The home is deleted last, after the loop is drained and the scope closed, so that no
    // remaining task finds its files missing or writes them again.
    void TearDown() override {
        loop_.run_until_idle();
        loop_.close();
        scope_.close();
        fs::remove_all(home_);
    }

    // Makes a new registry object on each call. The checks after a run thus look at the database
    // through an object of their own, not through one the flow has used.
    OfficeRegistry registry() const {
        OfficeRegistry::Options options;
        options.databasePath = database_;
        options.installedPpamPath = addinFolder_ / "TavitAddin.ppam";
        return OfficeRegistry(options, platform::log::Logger("OfficeRegistry", capture_));
    }

    // The scripted lambdas read the fixture's fields at each call, so PowerPoint can quit or an
    // error can be set while the flow is alive. permissionsGranted stands for the rights an
    // earlier check has shown.
    std::shared_ptr<UninstallFlow> makeFlow(bool permissionsGranted = false) {
        UninstallFlow::Dependencies deps{
            .main = loop_,
            .scope = scope_,
            .clock = loop_.clock(),
            .fileManager = files_,
            .settings = *settings_,
            .texts = ui::Texts::english(),
            .fullDiskAccess = {.main = loop_,
                               .background = loop_,
                               .clock = loop_.clock(),
                               .scope = scope_,
                               .texts = ui::Texts::english(),
                               .homeDirectory = home_,
                               .operatingSystemVersion =
                                   [this] {
                                       return platform::system::OperatingSystemVersion{major_, 0, 0};
                                   },
                               .directoryReader = [](const fs::path&) {},
                               .openUrl = [](const platform::url::Url&) { return true; },
                               .utilLog = platform::log::Logger("FullDiskAccessUtil", capture_)},
            .isPowerPointRunning = [this] { return powerPointRunning_; },
            .closePowerPoint =
                [this](bool forcibly, std::int64_t timeoutMs) {
                    // The flow must ask PowerPoint to quit and never force it; each close in these
                    // tests passes through this check.
                    EXPECT_FALSE(forcibly);
                    return closeRecorder(&closeCalls_, &closeTimeout_, &powerPointRunning_, closeQuits_,
                                         timeoutMs);
                },
            .unregisterAddin =
                [this] {
                    // Counted before the throw, so a failed attempt counts as well. A count of 0
                    // therefore means that the removal never got this far.
                    ++unregisterCalls_;
                    if (unregisterError_)
                        throw *unregisterError_;
                    // Without a scripted error the key is really removed, and a missing key brings
                    // up the registry's own error.
                    registry().unregisterAddin();
                },
            .addinFolder = addinFolder_,
            .stagedAddinUpdate = stagedUpdate_,
            .appBundle = bundle_};
        UninstallFlow::Optional optional{.quitApp = [this]() -> platform::async::Task<void> {
            ++quits_;
            co_return;
        }};
        auto telemetry = common::telemetry::TelemetryClient::make(
            {destination_}, "integrations-tfm", {"mac", "1.14.1.3967", "computer-1", "instance-1"},
            {"tavit-for-mac", std::nullopt, "instance-1"}, {"1.14.1.3967", "computer-1", "15.1.0"},
            {&loop_, &scope_});
        auto flow = UninstallFlow::make(appState_, telemetry, permissionsGranted, std::move(deps),
                                        std::move(optional), platform::log::Logger("UninstallFlow", capture_),
                                        platform::log::Logger("FullDiskAccessCoordinator", capture_));
        // Several flows can be made in one test on the same app state. Clearing the views and
        // subscribing again after the flow is built limits the recorded screens to those shown
        // from here on.
        views_.clear();
        subscription_ = appState_->subscribeActiveView(
            [this](const AppState::ActiveView& view) { views_.push_back(view); });
        return flow;
    }

    void pressButton(const shell::ActionButton& button) {
        // press() copies the button into its coroutine, so it survives the change of screen that
        // its own action causes.
        scope_.spawn(loop_, press(button));
        loop_.run_until_idle();
    }
    // Calls uninstall() directly and so skips the question that start() asks. It returns when the
    // loop is idle, which can be with the flow still waiting for PowerPoint to quit.
    void run(std::shared_ptr<UninstallFlow> flow) {
        scope_.spawn(loop_, flow->uninstall());
        loop_.run_until_idle();
    }
    template <typename View>
    const View& current() const {
        // Throws on another screen rather than returning null. The reference is good only until
        // the next screen is set; a test that needs the view for longer copies it.
        const View* view = std::get_if<View>(&appState_->activeView());
        if (view == nullptr)
            throw std::runtime_error("another screen is shown");
        return *view;
    }
    bool logged(platform::log::Level level, const std::string& text) const {
        for (const auto& record : capture_->records())
            if (record.level == level && record.message == text)
                return true;
        return false;
    }
    std::vector<std::string> recordedEvents() const {
        std::vector<std::string> names;
        for (const auto& written : destination_->written())
            names.push_back(written.at("event").get<std::string>());
        return names;
    }
    // Keeps the order of the screens and any repeats, so a comparison with the list proves both
    // the sequence and the number of wait screens.
    std::vector<std::string> uninstallingTexts() const {
        std::vector<std::string> texts;
        for (const auto& view : views_)
            if (const auto* wait = std::get_if<AppState::Wait>(&view);
                wait && wait->title == "Uninstalling Tavit")
                texts.push_back(wait->text);
        return texts;
    }
    int finishedScreens() const {
        int count = 0;
        for (const auto& view : views_)
            count += std::holds_alternative<AppState::Finished>(view) ? 1 : 0;
        return count;
    }
    // The complete end state of a successful removal, shared by the tests that reach it. It reads
    // the files, the database and the settings themselves instead of relying on the final screen.
    void expectUninstalled() {
        EXPECT_EQ(current<AppState::Finished>().title, "Tavit was uninstalled");
        EXPECT_EQ(current<AppState::Finished>().text, "We’re sorry to see you go.");
        EXPECT_FALSE(registry().getRegisteredComputerId().has_value());
        EXPECT_FALSE(fs::exists(addinFolder_));
        EXPECT_FALSE(fs::exists(stagedUpdate_));
        EXPECT_FALSE(
            settings_->get<std::string>(shell::kInstalledPowerpointAddinMarketingVersionKey).has_value());
        EXPECT_FALSE(fs::exists(bundle_));
        // The bundle is moved to the trash, not deleted. Finding Contents inside shows that the
        // folder arrived whole.
        EXPECT_TRUE(fs::exists(home_ / ".local/share/Trash/files/Tavit.app/Contents"));
        // An exact list, so the event has to be sent once: a repeated removal would add a second
        // entry and fail here.
        EXPECT_EQ(recordedEvents(), std::vector<std::string>{"integrations-tfm-uninstalled"});
    }

    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"test"};
    fs::path home_;
    fs::path addinFolder_;
    fs::path stagedUpdate_;
    fs::path bundle_;
    fs::path database_;
    std::shared_ptr<platform::log::CaptureLogHandler> capture_ =
        std::make_shared<platform::log::CaptureLogHandler>();
    std::shared_ptr<common::telemetry::testing::RecordingDestination> destination_ =
        std::make_shared<common::telemetry::testing::RecordingDestination>();
    std::shared_ptr<AppState> appState_ = std::make_shared<AppState>(nullptr, AppState::loadingView());
    AppState::Subscription subscription_;
    std::vector<AppState::ActiveView> views_;
    std::optional<platform::settings::UserDefaults> settings_;
    // Trashes into the temporary home.
    class HomeFileManager final : public platform::files::FileManager {
      public:
        // Takes a pointer because home_ is still empty when the member is constructed; SetUp fills
        // it in later, and the path is read at the time of trashing.
        explicit HomeFileManager(const fs::path* home) : home_(home) {}
        // Only the trash's location is replaced, so that a test never fills the real user's trash.
        // The file manager itself is passed on to do the work.
        platform::files::FileResult<fs::path> trash_item(const fs::path& path) override {
            return platform::files::trash_item_into(path, *home_ / ".local/share/Trash", *this);
        }

      private:
        const fs::path* home_;
    } files_{&home_};
    bool powerPointRunning_ = false;
    bool closeQuits_ = true;
    int closeCalls_ = 0;
    std::int64_t closeTimeout_ = 0;
    int unregisterCalls_ = 0;
    // Empty means that the real unregistration runs; a value is thrown in its place and stays set
    // until the test changes it.
    std::optional<OfficeRegistryError> unregisterError_;
    std::int64_t major_ = 26;
    int quits_ = 0;
};

TEST_F(UninstallFlowTest, ConfirmingRemovesEverythingAndSaysGoodbye) {
    auto flow = makeFlow();
    // Goes through start(), unlike the other tests, to show that nothing is removed before the
    // button is pressed.
    scope_.spawn(loop_, flow->start());
    loop_.run_until_idle();
    // A copy, since pressing its button replaces the view it was read from.
    const auto confirmation = current<AppState::Confirmation>();
    EXPECT_EQ(confirmation.title, "Are you sure you want to uninstall Tavit?");
    EXPECT_FALSE(confirmation.text.has_value());
    EXPECT_EQ(confirmation.primaryButton.title, "Uninstall");
    EXPECT_EQ(confirmation.secondaryButton.title, "Close");

    pressButton(confirmation.primaryButton);
    expectUninstalled();
    // The wait screen, then the one that prepares the user for the system's question.
    EXPECT_EQ(
        uninstallingTexts(),
        (std::vector<std::string>{"Please wait...",
                                  "To finish the uninstallation, please allow Tavit app to access necessary "
                                  "data from the Microsoft PowerPoint app."}));

    pressButton(current<AppState::Finished>().button);
    EXPECT_EQ(quits_, 1);
}

TEST_F(UninstallFlowTest, AfterAnEarlierCheckTheAccessNoticeIsNotShown) {
    // With the rights already shown there is no system question to prepare for, so the second wait
    // text must be absent.
    auto flow = makeFlow(true);
    run(flow);
    expectUninstalled();
    EXPECT_EQ(uninstallingTexts(), std::vector<std::string>{"Please wait..."});
}

TEST_F(UninstallFlowTest, WhatIsAlreadyGoneDoesNotStopTheRemoval) {
    // The add-in's key and folder were removed by hand.
    registry().unregisterAddin();
    fs::remove_all(addinFolder_);
    auto flow = makeFlow();
    run(flow);
    // The same end state as a normal removal: both missing parts are only logged, and the steps
    // after them still run.
    expectUninstalled();
    EXPECT_TRUE(
        logged(platform::log::Level::error, "Unable to delete the add-in folder: Error: The folder at " +
                                                addinFolder_.string() + " doesn't exist."));
    EXPECT_TRUE(logged(platform::log::Level::info,
                       "The add-in is not registered in the Office registry file; nothing to unregister."));
}

TEST_F(UninstallFlowTest, AFailedUnregistrationStopsWithTheScreenForItsCause) {
    // Permission denied before version 27: an info screen; from 27: the Full Disk Access guidance.
    {
        // Stays set for the next block too, so the two blocks differ only in the system version.
        unregisterError_ = OfficeRegistryError::permissionDenied();
        major_ = 26;
        auto flow = makeFlow();
        run(flow);
        EXPECT_EQ(current<AppState::Info>().title, "Permission denied");
        EXPECT_TRUE(
            logged(platform::log::Level::warning,
                   "Permission denied while trying to unregister the add-in from the Office registry file."));
        EXPECT_TRUE(logged(platform::log::Level::warning,
                           "Unable to continue the uninstall flow: Failed to unregister the add-in."));
    }
    {
        major_ = 27;
        auto flow = makeFlow();
        run(flow);
        EXPECT_TRUE(std::holds_alternative<AppState::Guidance>(appState_->activeView()));
    }
    {
        // The version is still 27 here. A busy file is no matter of permission, so it leads to the
        // error screen and not to the guidance.
        unregisterError_ = OfficeRegistryError::registryFileBusy();
        auto flow = makeFlow();
        run(flow);
        const auto error = current<AppState::Error>();
        EXPECT_EQ(error.title, "Tavit cannot be uninstalled");
        EXPECT_EQ(error.suggestion, "Please try again or contact our support team.");
        EXPECT_EQ(error.details, std::string("Unable to unregister the add-in. ERROR: ") +
                                     OfficeRegistryError::registryFileBusy().what());
        EXPECT_FALSE(error.actionButton.has_value());
    }
    // Nothing after the unregistration ran.
    EXPECT_TRUE(fs::exists(addinFolder_));
    // The bundle and the event come after the unregistration, so three failed runs in a row must
    // leave both untouched.
    EXPECT_TRUE(fs::exists(bundle_));
    EXPECT_TRUE(recordedEvents().empty());
}

TEST_F(UninstallFlowTest, PowerPointQuittingByHandRestartsTheRemovalOnce) {
    powerPointRunning_ = true;
    auto flow = makeFlow();
    run(flow);
    const auto info = current<AppState::Info>();
    EXPECT_EQ(info.title, "PowerPoint is running");
    EXPECT_EQ(info.text, "To continue the installation, please close PowerPoint.");
    // PowerPoint is looked at before anything is removed; while it runs, the registration is not
    // touched.
    EXPECT_EQ(unregisterCalls_, 0);
    EXPECT_TRUE(flow->isWatchingPowerPoint());

    // Time passes with PowerPoint still open, so the watch has had its chance to look and must not
    // have begun the removal.
    loop_.advance(std::chrono::seconds(3));
    loop_.run_until_idle();
    EXPECT_EQ(unregisterCalls_, 0);

    powerPointRunning_ = false;
    // One more second is enough for the watch to notice. The removal then runs to its end without
    // any press.
    loop_.advance(std::chrono::seconds(1));
    loop_.run_until_idle();
    expectUninstalled();
    // The first run stopped before the unregistration, so the one call belongs to the restart.
    EXPECT_EQ(unregisterCalls_, 1);
    EXPECT_FALSE(flow->isWatchingPowerPoint());
}

TEST_F(UninstallFlowTest, ClosePowerPointRestartsOnceAndAFailedCloseKeepsWatching) {
    powerPointRunning_ = true;
    // The first close is answered with false and leaves PowerPoint running, so the info screen and
    // the watch must both remain.
    closeQuits_ = false;
    auto flow = makeFlow();
    run(flow);
    pressButton(current<AppState::Info>().button);
    EXPECT_EQ(closeCalls_, 1);
    // The flow's own limit in milliseconds, handed on unchanged to the close call.
    EXPECT_EQ(closeTimeout_, 1500);
    EXPECT_TRUE(flow->isWatchingPowerPoint());
    EXPECT_EQ(current<AppState::Info>().title, "PowerPoint is running");

    closeQuits_ = true;
    // Now the close succeeds and PowerPoint is gone, which gives both the button and the watch a
    // reason to restart the removal.
    pressButton(current<AppState::Info>().button);
    // The watch would see PowerPoint gone at its next look; the button's restart is the only one.
    loop_.advance(std::chrono::seconds(2));
    loop_.run_until_idle();
    expectUninstalled();
    EXPECT_EQ(unregisterCalls_, 1);
    // Checked besides the single unregistration, because a second run would show the final screen
    // again.
    EXPECT_EQ(finishedScreens(), 1);
}

}  // namespace
}  // namespace tavit::app::flows
