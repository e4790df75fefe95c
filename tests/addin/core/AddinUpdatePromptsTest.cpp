/*
 * Drives a whole `Addin` through its update prompts: the message bar, the confirmation sheet, the
 * restart and the installation at disconnection. The fixture lays out an installed payload in the
 * harness's folder and puts fakes in place of the bar, the sheets, the clock, the relaunch helper
 * and the quitting of applications. A case usually stages a payload, plays the customer by calling
 * the callbacks the fakes have kept, lets the loop settle, and then checks files, stores,
 * telemetry and log records. The log handler is shared by the whole process, so the fixture notes
 * where its own records begin.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "AddinTestSupport.h"
#include "LogCaptureInstall.h"
#include "tavit/addin/core/Addin.h"
#include "tavit/addin/updates/AddinUpdateStores.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/ScopedLogCapture.h"
#include "tavit/testing/Wait.h"
#include "tavit/view/Window.h"

namespace tavit::addin::core {
namespace {

namespace fs = std::filesystem;
using Action = updates::AddinUpdater::Action;
using common::telemetry::IntegrationUpdateTelemetryEvent;
using platform::log::Level;
using testing::AddinHarness;
using updates::FailureReason;
using updates::FailureStage;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Made on first use and kept for the life of the process, so records of earlier cases may still be
// in it. Readers go through `messages()`, which skips them.
const std::shared_ptr<platform::log::CaptureLogHandler>& capturedLogHandler() {
    static const std::shared_ptr<platform::log::CaptureLogHandler> handler =
        std::make_shared<platform::log::CaptureLogHandler>();
    return handler;
}

platform::log::CaptureLogHandler& capturedLog() {
    return *capturedLogHandler();
}

// Document windows as identifier lists; a window without a place for a bar is never given one.
class FakeMessageBar final : public MessageBar {
  public:
    // `bars` is sized from the member `hasPlace_`, since the parameter has been moved from by
    // then. This relies on `hasPlace_` being declared before `bars`.
    explicit FakeMessageBar(std::vector<bool> hasPlace)
        : hasPlace_(std::move(hasPlace)), bars(hasPlace_.size()) {}

    // Returns how many windows show the bar after the call, not how many were added. With places
    // {true, false, true} a first call returns 2 and raises `inserted` to 2; a repeated call
    // returns 2 again and leaves `inserted` alone. The callbacks are replaced by the latest ones
    // either way.
    int showUpdateBar(UpdateAction update, PostponeAction postpone) override {
        int showing = 0;
        for (std::size_t window = 0; window < bars.size(); ++window) {
            if (!hasPlace_[window])
                continue;
            // The set refuses a duplicate identifier, and `second` is then false, so a window that
            // already has the bar isn't counted as a new insertion.
            if (bars[window].insert(std::string(kUpdateMessageBarIdentifier)).second)
                ++inserted;
            ++showing;
        }
        updateAction = std::move(update);
        postponeAction = std::move(postpone);
        return showing;
    }
    // Erasing an identifier a window doesn't hold changes nothing, so windows without a place need
    // no check here.
    void hide(const std::string& identifier) override {
        for (auto& window : bars)
            window.erase(identifier);
    }
    std::size_t windowsShowing() const {
        std::size_t n = 0;
        for (const auto& window : bars)
            n += window.contains(std::string(kUpdateMessageBarIdentifier)) ? 1 : 0;
        return n;
    }

    std::vector<bool> hasPlace_;
    std::vector<std::set<std::string>> bars;
    int inserted = 0;
    UpdateAction updateAction;
    PostponeAction postponeAction;
};

class FakeAlerts final : public UpdateAlerts {
  public:
    Window mainWindow() override { return window; }
    std::optional<std::string> applicationName() override { return name; }
    // Keeps the completion instead of answering, so the sheet counts as open until the case calls
    // it with a button's index. The index follows the alert's button list: for {"Continue",
    // "Cancel"}, 0 continues and 1 cancels.
    void beginSheet(const Alert& alert, const Window& on, Completion completion) override {
        EXPECT_EQ(on, window);
        shown.push_back(alert);
        completions.push_back(std::move(completion));
    }

    Window window = std::make_shared<platform::view::Window>();
    std::optional<std::string> name;
    std::vector<Alert> shown;
    std::vector<Completion> completions;
};

// Events in the order they were recorded; `actions()` reduces them to their kinds so that a case
// can compare a whole sequence at once.
struct Telemetry {
    std::vector<IntegrationUpdateTelemetryEvent> events;
    std::vector<Action> actions() const {
        std::vector<Action> result;
        for (const auto& event : events)
            result.push_back(event.action);
        return result;
    }
};

// Both parameters are taken by value because a coroutine keeps its parameters in its own frame;
// references could dangle if the task ran after the caller's arguments were gone.
platform::async::Task<void> record(std::shared_ptr<Telemetry> telemetry,
                                   IntegrationUpdateTelemetryEvent event) {
    telemetry->events.push_back(std::move(event));
    co_return;
}

// Raises the flag after the wrapped task has completed. `done` points at a local of `run()`, which
// must therefore not return before the flag is set.
platform::async::Task<void> finish(platform::async::Task<void> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

// The functions given to the harness capture `this` and read `now`, `quitThrows` and `quitResults`
// when they are called, so a case may change these after the addin has been made. The sheet and
// window counts in the helpers below are absolute, so they rely on a fresh fixture.
class AddinUpdatePromptsTest : public ::testing::Test {
    // First, so that the records of the whole case are captured.
    const platform::log::ScopedLogCapture logCapture_{capturedLogHandler()};

  protected:
    AddinUpdatePromptsTest() {
        const fs::path root = harness.folder();
        paths = updates::AddinUpdatePaths::from(
            updates::AddinUpdaterLocations(root / "Application Support", root / "AddIn"));
        // The texts stand in for binaries and tell the builds apart: after a shutdown the
        // installed file reads either "library build 3967", untouched, or "library build 4000",
        // installed.
        writeFile(paths.installedLibrary, "library build 3967");
        writeFile(paths.installedRuntimeFile("WebExtensions/libTavitWebExtension.so"),
                  "extension build 3967");
        // The identifier written here is the one the restart later hands to the relaunch helper,
        // which the "Continue" case checks.
        writeFile(root / "PowerPoint.app/Contents/Info.plist",
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                  "<string>com.microsoft.Powerpoint</string><key>CFBundleShortVersionString</key>"
                  "<string>16.92</string></dict></plist>");
        harness.defaults().set("TavitPowerPointMacAutoUpdateEnabled", true);
        // An update session in flight, so that the prompts' telemetry has somewhere to go.
        updates::UserDefaultsAddinUpdateTelemetrySessionStore(harness.defaults())
            .saveSession({"session-1", "1.14.1", "3967", "1.15.0", "4000", false, false, std::nullopt});
        harness.customize = [this, root](testing::AddinHarness::Parts& parts) {
            parts.required.updatePaths = paths;
            parts.required.mainBundle = common::environment::Bundle(root / "PowerPoint.app");
            // The payload files are plain text without a signature, so the check is replaced by
            // one that returns a default result for whatever path it gets.
            parts.optional.validateCodeSignature = [](const fs::path&) {
                return updates::UpdaterResult<void>();
            };
            // Time as the addin reads it stands still until a case adds to `now`. The loop's
            // timers have a time of their own, so a case that waits for a postponement has to move
            // both.
            parts.optional.now = [this] { return now; };
            parts.optional.features.get<UpdatePromptsFeature>().emplace(UpdatePromptsFeature{bar, alerts});
            // One open presentation is reported, which gives the restart something to write to its
            // list of documents to reopen.
            parts.optional.features.get<DocumentsFeature>().emplace(DocumentsFeature{
                .presentationData =
                    [](const models::PresentationId&) { return std::optional<models::HostPresentation>(); },
                .openPresentationPaths = [] { return std::optional<std::string>("/Users/p/a.pptx"); },
                .openPresentation = [](const std::string&) { return false; }});
            // Nothing is launched: the identifier is noted and a helper with an empty function is
            // handed back. A start is counted even when a later step of the restart fails.
            parts.optional.launchRelaunchHelper = [this](const std::string& bundleIdentifier,
                                                         const fs::path&) {
                helperStarts.push_back(bundleIdentifier);
                return std::optional<updates::RelaunchHelper>(updates::RelaunchHelper{[] {}});
            };
            // Gives one result per instance asked to quit, so {true, false} means two instances of
            // which the second refuses. Throwing instead plays a failure that isn't one of the
            // updater's own errors.
            parts.optional.terminateApplications = [this](const std::string&) {
                if (quitThrows)
                    throw std::runtime_error("The desktop's session bus is gone.");
                return quitResults;
            };
        };
    }

    // Cases take the addin from here rather than from the harness, because the first call also
    // connects the updater to `telemetry`. The flag keeps later calls from setting the receiver
    // again.
    Addin& addin() {
        Addin& controller = harness.addin();
        if (!telemetryGiven_) {
            telemetryGiven_ = true;
            run(controller.updater()->setTelemetry([t = telemetry](IntegrationUpdateTelemetryEvent event) {
                return record(t, std::move(event));
            }));
        }
        return controller;
    }

    // Writes build 4000 into the staged directory, next to the installed build 3967. The
    // manifest's code identity is just 64 times the letter a.
    void stage(const std::string& library = "library build 4000") {
        writeFile(
            paths.stagedDirectory / "manifest.json",
            R"({"addin":"libTavitAddin.dylib","version":"1.15.0","build":"4000","addin_code_identity":")" +
                std::string(64, 'a') + "\"}");
        writeFile(paths.stagedDirectory / "libTavitAddin.dylib", library);
        writeFile(paths.stagedDirectory / "WebExtensions" / "libTavitWebExtension.so",
                  "extension build 4000");
        // Comes last, because the updater has to find the complete payload on disk when it loads
        // its state. Files a case changes after this are not announced to the updater.
        run(addin().updater()->loadStagedUpdateState());
    }

    // `error`: the start of the error record the failure writes; none: the failure writes no error record.
    void expectPreparationFailure(FailureReason reason, const std::optional<std::string>& error);
    void expectInstallationFailure(const std::string& file, const std::string& bytes, FailureStage stage,
                                   FailureReason reason, const std::string& error);

    // Runs the loop until the task itself is done, then until it is idle, so that work the task
    // has started but not awaited is finished too before the case checks anything.
    void run(platform::async::Task<void> task) {
        bool done = false;
        harness.scope.spawn(harness.loop, finish(std::move(task), &done));
        tavit::testing::waitUntil(harness.loop, [&] { return done; });
        harness.loop.run_until_idle();
    }
    // For work started by a callback such as `updateAction`, which hands back no task to wait for.
    void settle() { harness.loop.run_until_idle(); }

    // Starts at `firstRecord_`, so the records of earlier cases in the same process are left out.
    // The order of logging is kept.
    std::vector<std::string> messages(Level level) const {
        std::vector<std::string> found;
        const auto records = capturedLog().records();
        for (std::size_t i = firstRecord_; i < records.size(); ++i)
            if (records[i].level == level)
                found.push_back(records[i].message);
        return found;
    }
    bool logged(Level level, const std::string& message) const {
        const auto found = messages(level);
        return std::find(found.begin(), found.end(), message) != found.end();
    }
    // Compares the beginning alone, for messages that end in an error text the case doesn't want
    // to pin down.
    bool loggedStart(Level level, const std::string& start) const {
        const auto found = messages(level);
        return std::any_of(found.begin(), found.end(),
                           [&](const std::string& message) { return message.starts_with(start); });
    }

    AddinHarness harness;
    updates::AddinUpdatePaths paths;
    // The base of the times in the expected messages: a postponement of 86400 seconds from
    // 1767225600 ends at 1767312000.
    std::chrono::system_clock::time_point now{std::chrono::seconds(1'767'225'600)};
    // Three windows, the middle one without a place, so a bar shown wherever it can be is in 2
    // windows.
    std::shared_ptr<FakeMessageBar> bar =
        std::make_shared<FakeMessageBar>(std::vector<bool>{true, false, true});
    std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>();
    std::shared_ptr<Telemetry> telemetry = std::make_shared<Telemetry>();
    std::vector<std::string> helperStarts;
    std::vector<bool> quitResults{true};
    bool quitThrows = false;
    // Member initialisers run before the constructor's body, so whatever the body logs already
    // belongs to this case.
    std::size_t firstRecord_ = capturedLog().records().size();
    bool telemetryGiven_ = false;
};

TEST_F(AddinUpdatePromptsTest, TheBarShowsOncePerWindowAndLaterBringsItBackWhenThePostponementEnds) {
    run(Addin::showUpdateBarIfNeeded(&addin()));
    EXPECT_EQ(bar->inserted, 0) << "nothing staged, no bar";
    for (const std::string& message : messages(Level::info))
        EXPECT_FALSE(message.starts_with("Updater: Displayed")) << message;

    stage();
    run(Addin::showUpdateBarIfNeeded(&addin()));
    run(Addin::showUpdateBarIfNeeded(&addin()));
    EXPECT_EQ(bar->inserted, 2) << "one bar in each window with a place, the second call adds none";
    EXPECT_EQ(bar->windowsShowing(), 2u);
    // Two calls showed the bar but one event was sent: a repeated call that adds no bar isn't
    // reported as another display.
    EXPECT_EQ(telemetry->actions(), std::vector<Action>{Action::notificationDisplayed});
    EXPECT_TRUE(logged(
        Level::info,
        "Updater: Displayed user-approved update action in 2 document window(s). pendingVersion=1.15.0."));

    // "Later": the bar leaves every window and the prompt is due when the postponement ends.
    bar->postponeAction(std::string(kUpdateMessageBarIdentifier));
    settle();
    EXPECT_EQ(bar->windowsShowing(), 0u);
    EXPECT_EQ(telemetry->actions(),
              (std::vector<Action>{Action::notificationDisplayed, Action::updatePostponed}));
    // An assertion rather than an expectation, because the prompt is dereferenced below.
    ASSERT_TRUE(addin().postponedUpdatePromptTask());
    EXPECT_TRUE(logged(Level::info,
                       "Updater: Scheduled the postponed update prompt. delaySeconds=86400.0, "
                       "postponedUntil=1767312000.0."));

    // While postponed, showing again only replaces the prompt with one for the same end.
    const auto firstPrompt = *addin().postponedUpdatePromptTask();
    run(Addin::showUpdateBarIfNeeded(&addin()));
    EXPECT_EQ(bar->windowsShowing(), 0u);
    // `firstPrompt` is a copy of the stored prompt. The call above has put another one in its
    // place, and the copy still lets the case ask the old one whether it was cancelled.
    EXPECT_TRUE(firstPrompt.cancel_requested());
    EXPECT_TRUE(logged(Level::info,
                       "Updater: Update action is hidden because the customer postponed it. "
                       "pendingVersion=1.15.0, postponedUntil=1767312000.0."));

    // `now` moves before the loop does, so that the prompt woken by `advance` already finds the
    // postponement over. With `now` left behind, it would wake inside the 24 hours it was meant to
    // wait out.
    now += std::chrono::hours(24);
    harness.loop.advance(std::chrono::hours(24));
    settle();
    EXPECT_TRUE(logged(Level::info,
                       "Updater: Postponed update prompt interval elapsed; checking whether the prompt "
                       "can be displayed."));
    EXPECT_EQ(bar->windowsShowing(), 2u);
    // A prompt that has fired is no longer kept, so a stored prompt means one is still waiting.
    EXPECT_FALSE(addin().postponedUpdatePromptTask());
}

// A postponement longer than a date can hold ends at the last date there is: "Later" still hides the bar
// and schedules the prompt, which sleeps the longest the clock can count and never fires.
TEST_F(AddinUpdatePromptsTest, LaterWithAHugeIntervalPostponesToTheLastDate) {
    // Far more seconds than a time point can hold, so adding it to the present time has to be
    // limited rather than computed.
    harness.defaults().set(updates::kPostponeUpdateIntervalKey, 1e300);
    stage();
    run(Addin::showUpdateBarIfNeeded(&addin()));
    ASSERT_EQ(bar->windowsShowing(), 2u);

    bar->postponeAction(std::string(kUpdateMessageBarIdentifier));
    settle();
    EXPECT_EQ(bar->windowsShowing(), 0u);
    using Date = std::chrono::system_clock::time_point;
    EXPECT_EQ(updates::UserDefaultsAddinUpdatePostponementStore(harness.defaults()).postponedUntil(),
              std::optional<Date>(Date::max()));
    // Where the system clock counts nanoseconds in 64 bits, its last date is 9223372036854775807
    // ns after the epoch, which is printed as 9223372036.854776 seconds.
    EXPECT_TRUE(logged(Level::info,
                       "Updater: User postponed the update prompt. intervalSeconds=1e+300, "
                       "postponedUntil=9223372036.854776."))
        << messages(Level::info).back();
    ASSERT_TRUE(addin().postponedUpdatePromptTask());

    // That is 876000 hours, about a hundred years. The last date lies about 292 years after the
    // epoch and so is still ahead.
    harness.loop.advance(std::chrono::hours(24 * 365 * 100));
    settle();
    EXPECT_EQ(bar->windowsShowing(), 0u);
    EXPECT_TRUE(addin().postponedUpdatePromptTask()) << "the prompt still sleeps";
}

TEST_F(AddinUpdatePromptsTest, ContinueAuthorisesTheRestartAndDisconnectionInstallsAndStoresTheOutcome) {
    stage();
    run(Addin::showUpdateBarIfNeeded(&addin()));

    // "Update Now", then "Cancel": nothing is authorised and the bar stays.
    alerts->name = "PowerPoint";
    bar->updateAction();
    settle();
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(
        alerts->shown[0],
        (Alert{Alert::Style::informational,
               "Close This App to Update",
               "Click Continue to quit \"PowerPoint\", install the downloaded Tavit update, and reopen your "
               "presentations.",
               {"Continue", "Cancel"}}));
    // Button 1 is "Cancel". The case goes on with the same bar, which has to survive the refusal
    // for "Update Now" to be pressed again.
    alerts->completions[0](1);
    settle();
    EXPECT_TRUE(logged(Level::info, "Updater: User cancelled the update restart confirmation."));
    EXPECT_FALSE(addin().updateInstallAuthorization());
    EXPECT_EQ(bar->windowsShowing(), 2u);
    EXPECT_TRUE(helperStarts.empty());

    // "Update Now", then "Continue": the restart is requested with PowerPoint's own identifier.
    bar->updateAction();
    settle();
    // A second press must open a second sheet; `at` throws if it didn't, where plain indexing
    // would read past the end.
    alerts->completions.at(1)(0);
    settle();
    EXPECT_EQ(telemetry->actions(),
              (std::vector<Action>{Action::notificationDisplayed, Action::updateNowClicked,
                                   Action::appRestartCancelled, Action::updateNowClicked,
                                   Action::appRestartConfirmed}));
    EXPECT_EQ(helperStarts, std::vector<std::string>{"com.microsoft.Powerpoint"});
    ASSERT_TRUE(addin().updateInstallAuthorization());
    EXPECT_EQ(addin().updateInstallAuthorization()->build, "4000");
    EXPECT_TRUE(logged(Level::info,
                       "Updater: User authorized installation of the staged payload. version=1.15.0, "
                       "build=4000."));
    // The list of documents to reopen lies beside the staged directory, not in it.
    EXPECT_TRUE(fs::exists(paths.stagedDirectory.parent_path() / "pending-reopen-documents.json"));
    EXPECT_EQ(alerts->shown.size(), 2u) << "no failure sheet";

    // PowerPoint quits: the authorised payload is installed inside the disconnection call and its outcome is
    // stored before the call returns.
    now += std::chrono::milliseconds(1500);
    // No `settle()` follows, on purpose: the checks below hold only if the work is finished when
    // the call returns.
    addin().onDisconnection();
    EXPECT_FALSE(addin().updateInstallAuthorization());
    EXPECT_EQ(readFile(paths.installedLibrary), "library build 4000");
    EXPECT_TRUE(logged(Level::info, "Updater: Installed staged payload. version=1.15.0, build=4000."));
    const auto session = addin().updateTelemetrySessionStore()->loadSession();
    ASSERT_TRUE(session && session->pendingInstallationOutcome);
    // A successful outcome carries a stage and a reason as well, so a reader has to look at
    // `succeeded` before using them.
    EXPECT_EQ(*session->pendingInstallationOutcome,
              (updates::AddinUpdateTelemetrySession::PendingInstallationOutcome{
                  1'767'225'601'500, 1'767'225'601'500, true, FailureStage::installation,
                  FailureReason::transactionFailed}));
}

// "Continue" whose preparation fails: the failure sheet, the failure's telemetry, no authorisation left, so
// that the following shutdown installs nothing.
void AddinUpdatePromptsTest::expectPreparationFailure(FailureReason reason,
                                                      const std::optional<std::string>& error) {
    Addin& controller = addin();
    // Opens the sheet directly instead of through the bar, so that the helper also works when
    // nothing is staged and no bar could appear.
    controller.presentUpdateConfirmationAndRestartPowerPoint();
    ASSERT_EQ(alerts->completions.size(), 1u);
    alerts->completions[0](0);
    settle();
    if (error)
        EXPECT_TRUE(loggedStart(Level::error, *error)) << *error;
    else
        EXPECT_EQ(messages(Level::error), std::vector<std::string>{});
    // The first sheet is the confirmation and the second the failure. An assertion that fails here
    // leaves this helper only; the caller's later checks still run.
    ASSERT_EQ(alerts->shown.size(), 2u);
    EXPECT_EQ(alerts->shown[1], (Alert{Alert::Style::warning,
                                       "Unable to Prepare the Tavit Update",
                                       "PowerPoint will remain open. Try the update again later.",
                                       {"OK"}}));
    EXPECT_FALSE(controller.updateInstallAuthorization());
    // Looks for the failure anywhere among the events, since the confirmation is reported as well.
    const auto failed = std::find_if(telemetry->events.begin(), telemetry->events.end(),
                                     [](const auto& event) { return event.action == Action::failed; });
    ASSERT_NE(failed, telemetry->events.end());
    EXPECT_EQ(failed->stage, FailureStage::restartPreparation);
    EXPECT_EQ(failed->failureReason, reason);

    // The disconnection ends the case's use of the addin, so callers set up everything beforehand
    // and check only leftovers afterwards.
    controller.onDisconnection();
    EXPECT_EQ(readFile(paths.installedLibrary), "library build 3967");
    EXPECT_TRUE(logged(Level::info,
                       "Updater: Installation skipped during shutdown because no user-approved staged "
                       "payload is authorized."));
}

TEST_F(AddinUpdatePromptsTest, ContinueWithNothingStagedAuthorisesNothing) {
    expectPreparationFailure(
        FailureReason::authorizationFailed,
        "Updater: Cannot authorize installation because the staged manifest is missing.");
    // The authorisation comes before the helper in the restart, so a failure there starts none.
    EXPECT_TRUE(helperStarts.empty());
}

TEST_F(AddinUpdatePromptsTest, AnInstanceRefusingToQuitClearsTheAuthorisation) {
    stage();
    quitResults = {true, false};
    expectPreparationFailure(
        FailureReason::terminationRejected,
        "Updater: Restart preparation failed; cleared installation authorization. build=4000.");
    // The helper is started before the instances are asked to quit, so there is one start although
    // the restart failed. The list of documents is removed again.
    EXPECT_EQ(helperStarts.size(), 1u);
    EXPECT_FALSE(fs::exists(paths.stagedDirectory.parent_path() / "pending-reopen-documents.json"));
}

TEST_F(AddinUpdatePromptsTest, AStagedManifestThatCannotBeReadFailsTheAuthorisation) {
    stage();
    // Damaged after `stage()` has loaded it: the authorisation still fails, so it reads the file
    // again instead of relying on the loaded state.
    writeFile(paths.stagedDirectory / "manifest.json", "{\"addin\":");
    expectPreparationFailure(FailureReason::authorizationFailed,
                             "Updater: Failed to authorize the staged payload for installation. ERROR=");
    EXPECT_TRUE(helperStarts.empty());
}

// A call of the restart that throws rather than failing with an updater error: reported without a reason,
// with no error record, and the helper's list is cleared like any other failed restart's.
TEST_F(AddinUpdatePromptsTest, ARestartCallThatThrowsFailsWithoutAReason) {
    stage();
    quitThrows = true;
    expectPreparationFailure(FailureReason::unknown, std::nullopt);
    EXPECT_EQ(helperStarts.size(), 1u);
}

// The authorised payload changes between "Continue" and the shutdown (`file` gets `bytes`): the
// installation fails, and the outcome stored for the next start says how.
void AddinUpdatePromptsTest::expectInstallationFailure(const std::string& file, const std::string& bytes,
                                                       FailureStage stage, FailureReason reason,
                                                       const std::string& error) {
    // Qualified because the parameter `stage` hides the member function of the same name.
    AddinUpdatePromptsTest::stage();
    Addin& controller = addin();
    controller.presentUpdateConfirmationAndRestartPowerPoint();
    ASSERT_EQ(alerts->completions.size(), 1u);
    alerts->completions[0](0);
    settle();
    // Without an authorisation the shutdown would skip the installation, and the checks below
    // would be about a different path.
    ASSERT_TRUE(controller.updateInstallAuthorization());
    // Has to come after the authorisation and before the disconnection; an earlier change would be
    // part of what was authorised, or would already fail there.
    writeFile(paths.stagedDirectory / file, bytes);

    controller.onDisconnection();
    EXPECT_FALSE(controller.updateInstallAuthorization());
    EXPECT_EQ(readFile(paths.installedLibrary), "library build 3967");
    // `error` is matched as the beginning of the text after "ERROR=". On a mismatch the last error
    // record is printed, if there is one.
    EXPECT_TRUE(
        loggedStart(Level::error, "Updater: Failed to install user-approved staged payload. ERROR=" + error))
        << (messages(Level::error).empty() ? std::string() : messages(Level::error).back());
    const auto session = controller.updateTelemetrySessionStore()->loadSession();
    ASSERT_TRUE(session && session->pendingInstallationOutcome);
    EXPECT_FALSE(session->pendingInstallationOutcome->succeeded);
    EXPECT_EQ(session->pendingInstallationOutcome->failureStage, stage);
    EXPECT_EQ(session->pendingInstallationOutcome->failureReason, reason);
}

TEST_F(AddinUpdatePromptsTest, AnotherLibraryAtShutdownFailsWithTheInstallersError) {
    // The new text differs from the authorised "library build 4000" in its last character alone,
    // so neither the file's name nor its size gives the change away.
    expectInstallationFailure("libTavitAddin.dylib", "library build 4001", FailureStage::installation,
                              FailureReason::authorizationMismatch, "installation(authorizationMismatch)");
}

// A failure of another kind than the installer's own errors is a failed transaction.
TEST_F(AddinUpdatePromptsTest, AManifestThatCannotBeReadAtShutdownIsAFailedTransaction) {
    expectInstallationFailure("manifest.json", "{\"addin\":", FailureStage::installation,
                              FailureReason::transactionFailed, "");
}

TEST_F(AddinUpdatePromptsTest, WithoutAMainWindowNothingIsAsked) {
    // The fake hands out this member when asked, so clearing it before the call is enough to leave
    // the addin without a window.
    alerts->window = nullptr;
    addin().presentUpdateConfirmationAndRestartPowerPoint();
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_TRUE(logged(Level::error,
                       "Updater: Unable to show update confirmation because the main window was not found."));
}

}  // namespace
}  // namespace tavit::addin::core
