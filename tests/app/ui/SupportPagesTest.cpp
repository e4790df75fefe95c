/*
 * Drives the support page addresses, the app menu's actions and the two fixed buttons for support
 * and logs, with recorders in place of the browser, the save panel and the log. The fixture builds
 * one TavitUtil and one GatherLogsUtil that write to the same captured log, so a test can compare
 * the order of messages from both. Controls are tapped or menu actions performed first, then the
 * loop is run until idle, and only then are the opened addresses, messages and archive entries
 * read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogsFixture.h"
#include "tavit/app/ui/AppControls.h"
#include "tavit/app/ui/FixedActionButtons.h"
#include "tavit/app/ui/MenuActions.h"
#include "tavit/app/ui/TavitUtil.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::app::ui {
namespace {

using platform::log::CaptureLogHandler;
using platform::log::Level;

constexpr const char* kSite = "https://www.tavit.test";
constexpr const char* kContact =
    "https://www.tavit.test/contact?how_can_we_help=technical&utm_source=tavit-for-mac#support";

class SupportPagesTest : public ::testing::Test {
  protected:
    SupportPagesTest() {
        // The same loop stands for both the main and the utility executor, so run_until_idle()
        // drives the whole gathering on the test's own thread.
        gatherLogs_ = GatherLogsUtil::make({.main = loop_,
                                            .utility = loop_,
                                            .scope = scope_,
                                            .savePanel = panel_,
                                            .appLogsDirectory = folders_.appLogs(),
                                            .addinLogsDirectory = folders_.addinLogs(),
                                            .now = [] { return std::chrono::system_clock::now(); }},
                                           {.log = platform::log::Logger("GatherLogsUtil", log_)});
    }
    ~SupportPagesTest() override {
        loop_.close();
        scope_.close();
    }

    // Returns the texts of one level in the order they were logged, whichever logger wrote them,
    // since the loggers here share log_.
    std::vector<std::string> messages(Level level) const {
        std::vector<std::string> result;
        for (const auto& record : log_->records())
            if (record.level == level)
                result.push_back(record.message);
        return result;
    }

    testing::LogFolders folders_;
    std::shared_ptr<testing::ScriptedSavePanel> panel_ = std::make_shared<testing::ScriptedSavePanel>();
    std::shared_ptr<CaptureLogHandler> log_ = std::make_shared<CaptureLogHandler>();
    std::shared_ptr<platform::workspace::RecordingWorkspace> workspace_ =
        std::make_shared<platform::workspace::RecordingWorkspace>();
    std::shared_ptr<TavitUtil> tavitUtil_ =
        std::make_shared<TavitUtil>(kSite, workspace_, platform::log::Logger("TavitUtil", log_));
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"support"};
    // Declared after the loop, scope, panel and folders it is built from, so it is destroyed
    // before them.
    std::shared_ptr<GatherLogsUtil> gatherLogs_;
};

TEST_F(SupportPagesTest, EveryWayToContactSupportOpensTheSameAddress) {
    EXPECT_EQ(tavitUtil_->contactSupportPageUrl(std::nullopt).string(), kContact);

    // The main menu's button, the error view's report button (which has logs at hand) and the app menu.
    auto button = AppButton::make(FixedActionButtons::contactSupport(Texts::english(), tavitUtil_),
                                  shell::AppButtonStyle::secondary, UiContext{loop_, scope_, loop_.clock()});
    button->tap();
    // Lets the work queued by the tap finish before the next way is tried, which keeps the
    // recorded openings in the order of the calls.
    loop_.run_until_idle();
    // The text handed over here does not reach the address: the expected opening is plain
    // kContact, without a logs item.
    tavitUtil_->openContactSupportPage("ERROR: something failed");
    MenuActions menu(tavitUtil_, gatherLogs_, platform::log::Logger("MenuActions", log_));
    EXPECT_TRUE(menu.perform(MenuActions::kContactSupport, MenuItem{"Contact Support"}));

    EXPECT_EQ(workspace_->opened(), (std::vector<std::string>{kContact, kContact, kContact}));
    EXPECT_EQ(messages(Level::debug), (std::vector<std::string>(3, std::string("Opening URL ") + kContact)));
    // Of the three ways, the menu alone logs at info level; the button and the direct call leave
    // just their debug line.
    EXPECT_EQ(messages(Level::info), std::vector<std::string>{"\"Contact Support\" menu item clicked"});
}

// The logs item appears when contactSupportPageUrl() is given a text. Each "=" of the padding is
// escaped as %3D, and the fragment stays behind the last item.
TEST_F(SupportPagesTest, AttachedLogsGoBetweenTheTwoFixedItemsInBase64) {
    // "a+b?" in Base64 is "YStiPw==": the padding must not read as a new item.
    EXPECT_EQ(
        tavitUtil_->contactSupportPageUrl("a+b?").string(),
        "https://www.tavit.test/contact?how_can_we_help=technical&logs=YStiPw%3D%3D&utm_source=tavit-for-mac"
        "#support");
}

TEST_F(SupportPagesTest, MenuActionsLogTheClickThenDoTheirWork) {
    MenuActions menu(tavitUtil_, gatherLogs_, platform::log::Logger("MenuActions", log_));
    EXPECT_TRUE(menu.perform(MenuActions::kShowHelp, MenuItem{"Tavit Help"}));
    // An empty title is still logged, as a pair of quotes with nothing between them.
    EXPECT_TRUE(menu.perform(MenuActions::kOpenHelpCenter, MenuItem{""}));
    EXPECT_TRUE(menu.perform(MenuActions::kDownloadLogs, MenuItem{"Get Logs"}));
    // An action the menu does not know returns false and logs nothing, so "Quit" is absent from
    // the messages below.
    EXPECT_FALSE(menu.perform("terminate:", MenuItem{"Quit"}));
    loop_.run_until_idle();

    EXPECT_EQ(workspace_->opened(),
              (std::vector<std::string>{"https://www.tavit.test/support/tfm/help-center",
                                        "https://www.tavit.test/support/tfm/powerpoint-help-center"}));
    // No answer was set on the panel, which counts as cancelling: the panel is shown once and the
    // cancel message follows the three clicks.
    EXPECT_EQ(panel_->shown.size(), 1u);
    EXPECT_EQ(messages(Level::info),
              (std::vector<std::string>{"\"Tavit Help\" menu item clicked", "\"\" menu item clicked",
                                        "\"Get Logs\" menu item clicked",
                                        "User cancelled the \"Save Tavit logs\" dialog."}));
    EXPECT_EQ(tavitUtil_->disabledAddinHelpUrl().string(),
              "https://www.tavit.test/support/tfm/001-disabled-addin");
}

TEST_F(SupportPagesTest, TheGetLogsButtonGathersTheLogs) {
    const shell::ActionButton getLogs = FixedActionButtons::getLogs(Texts::english(), gatherLogs_);
    EXPECT_EQ(getLogs.title, "Get logs");
    EXPECT_EQ(getLogs.style, shell::AppButtonStyle::secondary);
    // The answer must be in place before the loop runs, because the panel is asked during the
    // gathering.
    panel_->answer = folders_.saved() / "logs.zip";
    testing::LogFolders::write(folders_.appLogs() / "app" / "a.log", "a");
    AppButton::make(getLogs, shell::AppButtonStyle::secondary, UiContext{loop_, scope_, loop_.clock()})
        ->tap();
    loop_.run_until_idle();
    // The add-in logs folder got no file, so the archive holds the app's folder and its one log
    // and nothing for the add-in.
    EXPECT_EQ(testing::LogFolders::entries(folders_.saved() / "logs.zip"),
              (std::vector<std::string>{"app/", "app/a.log"}));
}

}  // namespace
}  // namespace tavit::app::ui
