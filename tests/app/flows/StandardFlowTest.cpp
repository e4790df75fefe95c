// The standard flow on a manual main loop: the decision at start, the main menu, the full check's outcomes
// and the hand-over to child flows, with the checks scripted and child flows recorded.
#include "tavit/app/flows/StandardFlow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "PressButton.h"
#include "tavit/app/utils/CheckInstallationError.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/webview/FilePanels.h"

namespace tavit::app::flows {
namespace {

namespace fs = std::filesystem;
using shell::AppButtonStyle;
using shell::AppState;
using utils::CheckInstallationError;
using utils::InstallationState;

using testing::press;

// A child flow that records its start and the rights it was made with.
class RecordedFlow final : public shell::AppFlow {
  public:
    // The child keeps the caller's event list and its rights only for start(), so a test sees
    // nothing until the parent flow actually runs the child.
    RecordedFlow(std::vector<std::string>* events, std::string name, bool permissionsGranted)
        : events_(events), name_(std::move(name)), permissionsGranted_(permissionsGranted) {}
    platform::async::Task<void> start() override {
        // The rights become part of the recorded text: a child named install gives "install
        // (granted)" with them and plain "install" without. Comparing with the plain name
        // therefore also proves that no rights were passed.
        events_->push_back(name_ + (permissionsGranted_ ? " (granted)" : ""));
        co_return;
    }

  private:
    // Not owned: it points at the fixture's events_, so the fixture has to outlive each recorded
    // flow.
    std::vector<std::string>* events_;
    std::string name_;
    bool permissionsGranted_;
};

// The check's own failures come back as its result; anything else is thrown, as a broken check would.
platform::async::Task<utils::CheckOutcome> scriptedCheck(std::vector<std::string>* events,
                                                         std::optional<InstallationState> state,
                                                         std::exception_ptr error) {
    // Recorded before the outcome is chosen, so a failing check leaves the same trace as a
    // successful one.
    events->push_back("check");
    if (error) {
        try {
            // Rethrowing is how the stored exception gets its type back. A CheckInstallationError
            // is caught below and returned as a failed result; a std::runtime_error matches no
            // handler, leaves the coroutine body and reaches whoever awaits the task.
            std::rethrow_exception(error);
        } catch (const CheckInstallationError& failure) {
            co_return platform::fail(failure);
        }
    }
    // The state must be set whenever no error is scripted, because an empty optional may not be
    // dereferenced. A test that resets checkState_ has to set checkError_ as well.
    co_return *state;
}

// The failure is wrapped twice: the API error carries the text, and the presentation error around
// it is what the flow receives. The text should come out at the end of the error screen's details.
platform::async::Task<platform::Result<void, utils::OpenPresentationError>> failingOnboarding() {
    services::GlobalApiError lost;
    lost.text = "The network connection was lost.";
    co_return platform::fail(utils::OpenPresentationError{lost});
}

// The menu's log gathering is not what these tests show: its save panel is always cancelled.
class CancelledSavePanel final : public platform::webview::SavePanel {
  public:
    void run(const platform::webview::SavePanelRequest&,
             std::function<void(std::optional<fs::path>)> completion) override {
        // Answered inside run() itself, so no panel stays open and no callback is left waiting
        // when the loop is drained.
        completion(std::nullopt);
    }
};

class StandardFlowTest : public ::testing::Test {
  protected:
    // The order matters: queued work runs first while the loop still accepts it, then the loop is
    // closed, and the scope that holds the spawned tasks goes last. The members those tasks use
    // are still alive here.
    void TearDown() override {
        loop_.run_until_idle();
        loop_.close();
        scope_.close();
    }

    // Builds the flow with every loop it needs set to the one manual loop, so nothing runs until a
    // test drives it. The lambdas capture the fixture and read its fields when called, not when
    // the flow is made; a test can therefore change disabled_ or checkState_ between two presses
    // on the same flow.
    std::shared_ptr<StandardFlow> makeFlow() {
        const auto operatingSystemVersion = [this] {
            return platform::system::OperatingSystemVersion{major_, 0, 0};
        };
        StandardFlow::Dependencies deps{
            .main = loop_,
            .scope = scope_,
            .texts = ui::Texts::english(),
            .fullDiskAccess = {.main = loop_,
                               .background = loop_,
                               .clock = loop_.clock(),
                               .scope = scope_,
                               .texts = ui::Texts::english(),
                               .homeDirectory = "/Users/ada",
                               .operatingSystemVersion = operatingSystemVersion,
                               .directoryReader =
                                   [this](const fs::path& folder) {
                                       if (denyFullDiskAccess_)
                                           throw fs::filesystem_error(
                                               "cannot list", folder,
                                               std::make_error_code(std::errc::permission_denied));
                                   },
                               .openUrl = [](const platform::url::Url&) { return true; },
                               .utilLog = platform::log::Logger("FullDiskAccessUtil", capture_)},
            .tavitUtil = std::make_shared<ui::TavitUtil>("https://www.example.com", workspace_),
            .gatherLogsUtil =
                ui::GatherLogsUtil::make({.main = loop_,
                                          .utility = loop_,
                                          .scope = scope_,
                                          .savePanel = savePanel_,
                                          .appLogsDirectory = logs_.path(),
                                          .addinLogsDirectory = logs_.path(),
                                          .now = [] { return std::chrono::system_clock::now(); }},
                                         {}),
            .quickInstallationState =
                [this](const std::string& version) {
                    // The same version is given to BuildInfo below, so this proves that the flow
                    // asks about its own build's version.
                    EXPECT_EQ(version, "1.14.1");
                    return quickState_;
                },
            .checkInstallationState =
                [this](std::string version, std::string identity) {
                    EXPECT_EQ(version, "1.14.1");
                    EXPECT_EQ(identity, "com.tavit.addin.identity");
                    // State and error are passed by value and live in the coroutine's frame. A
                    // check that has been created keeps its script even if the test changes the
                    // fields afterwards.
                    return scriptedCheck(&events_, checkState_, checkError_);
                },
            .openOnboardingPresentation = [] { return failingOnboarding(); },
            .makeInstallFlow =
                [this](bool granted) { return std::make_shared<RecordedFlow>(&events_, "install", granted); },
            .makeUninstallFlow =
                [this](bool granted) {
                    return std::make_shared<RecordedFlow>(&events_, "uninstall", granted);
                },
            .cleanOldLogFiles =
                [this](int days) {
                    // Records the number of days, then does a real clean-up of the temporary
                    // folder, so a test can check both the request and its effect on files.
                    events_.push_back("clean " + std::to_string(days));
                    return common::logging::LoggingSetup::cleanOldLogFiles(logs_.path(), days,
                                                                           std::chrono::system_clock::now());
                }};
        StandardFlow::Optional optional{.isAddinDisabled = [this] { return disabled_; },
                                        .quitApp = [this]() -> platform::async::Task<void> {
                                            // The coroutine reaches the fixture through the lambda
                                            // object, not through its own frame, so that object
                                            // has to live until the task has run.
                                            ++quits_;
                                            co_return;
                                        }};
        return StandardFlow::make(
            appState_, shell::BuildInfo(3967, "1.14.1", "com.tavit.addin.identity", "main", "abc123"),
            std::move(deps), std::move(optional), platform::log::Logger("StandardFlow", capture_),
            platform::log::Logger("FullDiskAccessCoordinator", capture_));
    }

    void runTask(platform::async::Task<void> task) {
        // Draining the loop right after the spawn lets a test check results on its next line. Work
        // that waits for the clock stays pending, since no time is advanced here.
        scope_.spawn(loop_, std::move(task));
        loop_.run_until_idle();
    }
    // press() takes its button by value, so the coroutine owns a copy. That matters because the
    // reference given here often points into the active view, which the button's action may
    // replace while it is still running.
    void pressButton(const shell::ActionButton& button) { runTask(press(button)); }

    template <typename View>
    const View& current() const {
        // The throw ends the test when another screen is shown, where a null view would otherwise
        // be dereferenced. The returned reference points into the app state, so it must not be
        // used after the next change of screen.
        const View* view = std::get_if<View>(&appState_->activeView());
        if (view == nullptr)
            throw std::runtime_error("another screen is shown");
        return *view;
    }
    bool logged(platform::log::Level level, const std::string& text) const {
        // Level and whole message must both match; a text that is merely contained in a longer
        // record does not count.
        for (const auto& record : capture_->records())
            if (record.level == level && record.message == text)
                return true;
        return false;
    }
    // Counts over all views recorded since views_ was last cleared, not just since the last press.
    // A count that stays at 1 after a second check means that the second one did not show this
    // screen.
    int waitScreens() const {
        int count = 0;
        for (const auto& view : views_)
            if (const auto* wait = std::get_if<AppState::Wait>(&view);
                wait && wait->title == "Checking Tavit installation")
                ++count;
        return count;
    }
    // Starts at the main menu and runs its "Check installation".
    std::shared_ptr<StandardFlow> checkFromMenu() {
        auto flow = makeFlow();
        runTask(flow->start());
        // Drops the "clean 21" entry that start() leaves, so that events_ holds only what the
        // check causes.
        events_.clear();
        // Index 1 is "Check installation"; the menu's order is pinned by the first test. With a
        // shorter menu, at() throws instead of reading past the end.
        pressButton(current<AppState::Main>().menuItems.at(1));
        return flow;
    }

    // As the fixture's first member it is destroyed last, so the folder is still there while the
    // loop, the scope and the flow's helpers are torn down.
    struct TempFolder {
        TempFolder() {
            // mkdtemp overwrites the six X characters in place, hence a std::string with a
            // writable buffer.
            std::string pattern = (fs::temp_directory_path() / "tavit-standard-XXXXXX").string();
            path_ = ::mkdtemp(pattern.data());
        }
        ~TempFolder() { fs::remove_all(path_); }
        const fs::path& path() const { return path_; }
        fs::path path_;
    } logs_;

    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"test"};
    std::shared_ptr<platform::log::CaptureLogHandler> capture_ =
        std::make_shared<platform::log::CaptureLogHandler>();
    std::shared_ptr<platform::workspace::RecordingWorkspace> workspace_ =
        std::make_shared<platform::workspace::RecordingWorkspace>();
    std::shared_ptr<CancelledSavePanel> savePanel_ = std::make_shared<CancelledSavePanel>();
    std::shared_ptr<AppState> appState_ = std::make_shared<AppState>(nullptr, AppState::loadingView());
    std::vector<AppState::ActiveView> views_;
    // Members are initialised in declaration order, and this initialiser uses appState_ and writes
    // to views_. Both have to stay above it, and being declared later it is also destroyed before
    // them.
    AppState::Subscription subscription_ =
        appState_->subscribeActiveView([this](const AppState::ActiveView& view) { views_.push_back(view); });
    std::vector<std::string> events_;
    InstallationState quickState_ = InstallationState::correctVersionInstalled();
    // Optional because a test that scripts an error has no state to offer.
    std::optional<InstallationState> checkState_ = InstallationState::correctVersionInstalled();
    std::exception_ptr checkError_;
    bool disabled_ = false;
    bool denyFullDiskAccess_ = false;
    // Decides what a denied permission leads to: with 26 the info screen, with 27 the guidance.
    std::int64_t major_ = 26;
    int quits_ = 0;
};

TEST_F(StandardFlowTest, TheRecordedVersionOpensTheMainMenuAndOldLogsAreCleaned) {
    // An ASSERT in a lambda leaves only the lambda, not the test: a file whose time could not be
    // set is reported as a failure, but the test goes on.
    const auto write = [this](const std::string& name, int daysOld) {
        std::ofstream(logs_.path() / name) << "log";
        const auto when = std::chrono::system_clock::now() - std::chrono::hours(24 * daysOld);
        // utimensat takes the access time first and the modification time second; both are set to
        // the same moment.
        const timespec times[2] = {{std::chrono::system_clock::to_time_t(when), 0},
                                   {std::chrono::system_clock::to_time_t(when), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (logs_.path() / name).c_str(), times, 0), 0);
    };
    // One file on each side of the 21 days: at 30 days it must go, at 3 days it must stay.
    write("old.log", 30);
    write("recent.log", 3);

    auto flow = makeFlow();
    runTask(flow->start());
    // A reference into the active view, valid only while the menu is shown. The press of items[4]
    // below is its last use.
    const auto& items = current<AppState::Main>().menuItems;
    std::vector<std::string> titles;
    for (const auto& item : items)
        titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Open Onboarding", "Check installation", "Contact support",
                                                "Get logs", "Uninstall"}));
    EXPECT_EQ(items[0].style, AppButtonStyle::primary);
    EXPECT_EQ(items[0].loadingTitle, "Downloading...");
    for (std::size_t i = 1; i < items.size(); ++i) {
        EXPECT_EQ(items[i].style, AppButtonStyle::secondary);
        EXPECT_FALSE(items[i].loadingTitle.has_value());
    }
    // The exact match also shows that start() ran no full check and started no child flow when the
    // recorded version is the expected one.
    EXPECT_EQ(events_, std::vector<std::string>{"clean 21"});
    EXPECT_FALSE(fs::exists(logs_.path() / "old.log"));
    EXPECT_TRUE(fs::exists(logs_.path() / "recent.log"));

    pressButton(items[4]);
    EXPECT_EQ(events_.back(), "uninstall");
}

// Each state gets a new flow, while the app state and the log are shared. Events and views are
// therefore cleared per round, and the log text is told apart by the state's description.
TEST_F(StandardFlowTest, AnyOtherRecordedStateStartsTheInstallFlowAtOnce) {
    for (const InstallationState& state :
         {InstallationState::notInstalled(), InstallationState::olderVersionInstalled("1.13.0"),
          InstallationState::newerVersionInstalled("1.15.0"),
          InstallationState::damagedInstallation("no library")}) {
        quickState_ = state;
        events_.clear();
        views_.clear();
        auto flow = makeFlow();
        runTask(flow->start());
        // The clean-up follows the install flow's start.
        EXPECT_EQ(events_, (std::vector<std::string>{"install", "clean 21"})) << state.description();
        EXPECT_TRUE(logged(
            platform::log::Level::info,
            "The add-in installation state is: " + state.description() + ". Starting the install flow."));
        for (const auto& view : views_)
            EXPECT_FALSE(std::holds_alternative<AppState::Main>(view));
        EXPECT_NE(flow->childFlow(), nullptr);
    }
}

TEST_F(StandardFlowTest, AFullCheckShowsItsOutcomeAndAskForAccessOnlyTheFirstTime) {
    // The scripted state is still a correct installation, so it is the disabled add-in alone that
    // turns the outcome into a confirmation.
    disabled_ = true;
    auto flow = checkFromMenu();
    EXPECT_EQ(waitScreens(), 1);
    EXPECT_EQ(current<AppState::Confirmation>().title, "Tavit is disabled");
    pressButton(current<AppState::Confirmation>().primaryButton);
    EXPECT_EQ(workspace_->opened(),
              std::vector<std::string>{"https://www.example.com/support/tfm/001-disabled-addin"});
    EXPECT_EQ(current<AppState::Confirmation>().title, "Tavit is disabled");

    disabled_ = false;
    // The support button leaves the confirmation on screen, so the test goes back to the menu
    // itself before it checks again.
    flow->showMainMenu();
    pressButton(current<AppState::Main>().menuItems.at(1));
    EXPECT_EQ(waitScreens(), 1);
    EXPECT_EQ(current<AppState::Finished>().title, "Check finished");
    pressButton(current<AppState::Finished>().button);
    ASSERT_TRUE(std::holds_alternative<AppState::Main>(appState_->activeView()));

    // A state that needs an installation hands over, with the rights the check has shown.
    checkState_ = InstallationState::olderVersionInstalled("1.13.0");
    // Removes the entries of the two earlier checks, so the comparison below covers this press
    // alone.
    events_.clear();
    pressButton(current<AppState::Main>().menuItems.at(1));
    EXPECT_EQ(events_, (std::vector<std::string>{"check", "install (granted)"}));
}

TEST_F(StandardFlowTest, EachCheckErrorLeadsToItsScreen) {
    // Allowed because checkError_ is set for the rest of this test, and scriptedCheck then never
    // reads the state.
    checkState_.reset();
    checkError_ = std::make_exception_ptr(CheckInstallationError::powerpointNotInstalledOrNeverLaunched());
    // Held like the app holds its flow: the buttons hold it weakly.
    std::shared_ptr<StandardFlow> flow;
    flow = checkFromMenu();
    const std::string notInstalled = std::string("Failed to check installation state: ") +
                                     CheckInstallationError::powerpointNotInstalledOrNeverLaunched().what();
    EXPECT_EQ(current<AppState::Error>().title, "PowerPoint not installed");
    EXPECT_EQ(current<AppState::Error>().details, notInstalled);
    ASSERT_TRUE(current<AppState::Error>().actionButton.has_value());
    pressButton(*current<AppState::Error>().actionButton);
    EXPECT_TRUE(std::holds_alternative<AppState::Main>(appState_->activeView()));
    EXPECT_TRUE(logged(platform::log::Level::warning, notInstalled));

    checkError_ = std::make_exception_ptr(CheckInstallationError::unableToReadDylibVersion("/x/lib", "gone"));
    flow = checkFromMenu();
    EXPECT_EQ(current<AppState::Error>().title, "Installation cannot be checked");
    EXPECT_FALSE(current<AppState::Error>().actionButton.has_value());

    // Not a CheckInstallationError, so it escapes the scripted check as an exception. The details
    // show the other path: "state. ERROR: disk on fire" instead of the "state: " used for the
    // check's own failures.
    checkError_ = std::make_exception_ptr(std::runtime_error("disk on fire"));
    flow = checkFromMenu();
    EXPECT_EQ(current<AppState::Error>().details, "Failed to check installation state. ERROR: disk on fire");
    EXPECT_FALSE(current<AppState::Error>().actionButton.has_value());

    checkError_ = std::make_exception_ptr(CheckInstallationError::permissionDeniedToPowerpointContainer());
    flow = checkFromMenu();
    EXPECT_EQ(current<AppState::Info>().title, "Permission denied");
    pressButton(current<AppState::Info>().button);
    EXPECT_EQ(quits_, 1);

    // From version 27 the guidance takes over; leaving it returns to the main menu.
    major_ = 27;
    // checkError_ still holds the denied permission from the case above; only the system version
    // differs.
    flow = checkFromMenu();
    ASSERT_TRUE(std::holds_alternative<AppState::Guidance>(appState_->activeView()));
    pressButton(current<AppState::Guidance>().secondaryButton);
    EXPECT_TRUE(std::holds_alternative<AppState::Main>(appState_->activeView()));
    EXPECT_TRUE(logged(platform::log::Level::info,
                       "The user left the Full Disk Access setup during the installation check."));
}

TEST_F(StandardFlowTest, AFailedOnboardingIsShownWithAWayBack) {
    auto flow = makeFlow();
    runTask(flow->start());
    pressButton(current<AppState::Main>().menuItems.at(0));
    const auto error = current<AppState::Error>();
    EXPECT_EQ(error.title, "Onboarding presentation cannot be opened");
    EXPECT_EQ(
        error.details,
        "Unable to download and open the onboarding presentation. ERROR: The network connection was lost.");
    ASSERT_TRUE(error.actionButton.has_value());
    EXPECT_EQ(error.actionButton->title, "Go back");
}

}  // namespace
}  // namespace tavit::app::flows
