/*
 * Drives task panes through a TaskPaneManager and checks what they leave behind in fake document
 * windows, fake web views, telemetry and the log. A pane is asked for by window hash and
 * presentation, and opening it puts its hosting view into that window's split view. Telemetry,
 * page loads and host API calls go through one manual main loop, so their results appear only
 * after a test runs it. Log records outlive a single test, so each one reads from the position
 * where it began.
 */
#include "tavit/addin/panes/TaskPane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../common/telemetry/TelemetryTestSupport.h"
#include "FakePaneServices.h"
#include "tavit/addin/panes/TaskPaneManager.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/LoggingSystem.h"
#include "tavit/view/WindowSource.h"

namespace tavit::addin::panes {
namespace {

using common::Json;
using platform::log::CaptureLogHandler;
using platform::log::Level;
using platform::view::LayoutConstraint;
using platform::view::make_view;
using ViewPtr = std::shared_ptr<platform::view::View>;

// Loggers are bound to their handler when made, so the capture is registered once for the process.
CaptureLogHandler& paneLog() {
    // A function-local static, so bootstrap runs once, on the first call. That call has to come
    // before the loggers to be captured are made, since a logger made earlier would keep its old
    // handler.
    static const std::shared_ptr<CaptureLogHandler> handler = [] {
        auto capture = std::make_shared<CaptureLogHandler>(Level::trace);
        platform::log::LoggingSystem::bootstrap(
            [capture](const std::string& label) -> std::shared_ptr<platform::log::LogHandler> {
                // Only the TaskPane label is captured; loggers with other labels get no handler
                // from here.
                return label == "TaskPane" ? capture : nullptr;
            });
        return capture;
    }();
    return *handler;
}

using RecordingDestination = common::telemetry::testing::EventRecordingDestination;

// Holds two document windows, two presentations and the manager under test. The loop is manual, so
// a test decides when posted work runs and can act between posting and running.
class TaskPaneTest : public ::testing::Test {
  protected:
    // The windows are added once all members exist, after manager_ has been built over the same
    // source, so they have to be looked up when a pane opens.
    TaskPaneTest() : logStart_(paneLog().records().size()) {
        addWindow(kWindow, split_);
        addWindow(kOtherWindow, otherSplit_);
    }
    ~TaskPaneTest() override {
        // Loop and scope are closed in the destructor's body, while the manager, the fakes and the
        // telemetry client that use them still exist.
        loop_.close();
        scope_.close();
    }

    // Adds a window shaped as the lookup expects: the document window's class, and a split view
    // directly under the content view. The hash is what a pane is later asked for with.
    void addWindow(std::int64_t hash, ViewPtr split) {
        platform::view::Window window;
        window.class_name = views::PowerPointViewUtils::kDocumentWindowClass;
        window.hash = hash;
        window.content_view = make_view("NSView", {std::move(split)});
        source_->add(std::move(window));
    }

    std::vector<std::string> telemetry() {
        // Events are delivered through loop_, so without this run the latest ones would be
        // missing. The list is cumulative: a show and then a hide give two entries, not just the
        // second.
        loop_.run_until_idle();
        return destination_->events();
    }

    // Returns the messages of this test only. If 12 records were there when it began, reading
    // starts at index 12.
    std::vector<std::string> logged() const {
        std::vector<std::string> lines;
        const auto records = paneLog().records();
        for (std::size_t i = logStart_; i < records.size(); ++i) {
            lines.push_back(records[i].message);
        }
        return lines;
    }

    static constexpr std::int64_t kWindow = 0x1f;
    static constexpr std::int64_t kOtherWindow = 0x2e;
    // Appears in descriptions and telemetry as eight upper-case hex digits: 0x2a becomes
    // pres_0x0000002A.
    const models::PresentationId first_{0x2a};
    const models::PresentationId second_{0x2b};

    // Declared before manager_ for a reason: its initializer calls paneLog(), which installs the
    // capture before the manager or a pane can make a logger.
    std::size_t logStart_;
    platform::async::AsyncScope scope_{"task pane test"};
    platform::async::ManualMainLoop loop_;
    std::shared_ptr<RecordingDestination> destination_ = std::make_shared<RecordingDestination>();
    std::shared_ptr<common::telemetry::TelemetryClient> telemetry_ = common::telemetry::TelemetryClient::make(
        {destination_}, "addin", {}, {"powerpoint-addin", std::nullopt, "client", std::nullopt, std::nullopt},
        {}, {&loop_, &scope_});
    std::shared_ptr<platform::view::FakeWindowSource> source_ =
        std::make_shared<platform::view::FakeWindowSource>();
    views::NoAlertPresenter alerts_;
    // Refers to the source and the alert presenter, so both are declared above it.
    const views::PowerPointViewUtils viewUtils_{*source_, alerts_};
    // Starts with one subview, so a shown pane makes two and a hidden one leaves one; otherSplit_
    // starts empty.
    ViewPtr split_ = make_view("NSSplitView", {make_view("NSView")});
    ViewPtr otherSplit_ = make_view("NSSplitView");

    // Sidebars over fake web views; the delegates made for the panes, with the presentation each was for.
    testing::FakePaneServices fakes_;
    // Declared last because it is built from the telemetry client, the view utilities and the
    // fakes, and so it is also destroyed before them.
    TaskPaneManager manager_{nullptr, telemetry_,
                             TaskPaneConfig{"Tavit", std::nullopt, "1.0 (abc)",
                                            *platform::url::Url::parse("https://sidebar.test/")},
                             viewUtils_, fakes_.services(loop_, scope_, loop_.clock())};
};

TEST_F(TaskPaneTest, TogglingTwiceShowsThenHidesTheSameHostingViewWithItsConstraintsAndTelemetry) {
    const auto pane = manager_.taskPane(kWindow, first_);
    const auto hosting = pane->hostingView();
    EXPECT_EQ(hosting->identifier(), "TavitAddin_SidebarHostingView");
    EXPECT_FALSE(hosting->translates_autoresizing_mask());
    // The pane's own sidebar, its page loaded from the configured address and answered by the delegate
    // made for this pane's presentation.
    ASSERT_NE(pane->sidebarView(), nullptr);
    // Kept to show later that the sidebar replaced its tree and that the hosting view followed.
    const ViewPtr firstTree = pane->sidebarView()->tree();
    EXPECT_EQ(hosting->subviews(), (std::vector<ViewPtr>{firstTree}));
    ASSERT_EQ(fakes_.webViews.size(), 1u);
    ASSERT_EQ(fakes_.webViews[0]->loads.size(), 1u);
    EXPECT_EQ(fakes_.webViews[0]->loads[0].url, "https://sidebar.test/");
    ASSERT_EQ(fakes_.delegates.size(), 1u);
    EXPECT_EQ(fakes_.delegates[0].first, first_);
    EXPECT_EQ(pane->hostApiDelegate(), fakes_.delegates[0].second);
    EXPECT_EQ(pane->model().footer.get(), "1.0 (abc)");
    EXPECT_EQ(pane->model().taskPaneDelegate.lock(), pane);
    EXPECT_FALSE(pane->isVisible());

    pane->toggleVisibility();
    EXPECT_TRUE(pane->isVisible());
    ASSERT_EQ(split_->subviews().size(), 2u);
    EXPECT_EQ(split_->subviews().back(), hosting);
    using A = LayoutConstraint::Attribute;
    using R = LayoutConstraint::Relation;
    // Top and bottom are pinned to the split view. The width has no second item and is only
    // bounded from below, at 320, so the pane can be made wider.
    EXPECT_EQ(split_->constraints(),
              (std::vector<LayoutConstraint>{
                  {hosting.get(), A::top, R::equal, split_.get(), A::top, 0},
                  {hosting.get(), A::bottom, R::equal, split_.get(), A::bottom, 0},
                  {hosting.get(), A::width, R::greater_than_or_equal, nullptr, A::width, 320}}));
    EXPECT_EQ(telemetry(), (std::vector<std::string>{"element-shown"}));

    pane->toggleVisibility();
    EXPECT_FALSE(pane->isVisible());
    EXPECT_EQ(split_->subviews().size(), 1u);
    // Closing has to remove the constraints too, or each reopening would add three more.
    EXPECT_TRUE(split_->constraints().empty());
    EXPECT_EQ(telemetry(), (std::vector<std::string>{"element-shown", "element-hidden"}));

    // The sidebar's own close button, then the ribbon: the same hosting view comes back.
    pane->toggleVisibility();
    // The sidebar rebuilt itself for its footer: the hosting view shows the new tree in place of the old.
    loop_.run_until_idle();
    EXPECT_NE(pane->sidebarView()->tree(), firstTree);
    EXPECT_EQ(hosting->subviews(), (std::vector<ViewPtr>{pane->sidebarView()->tree()}));
    const ViewPtr closeButton = platform::view::find_first(
        hosting, [](const platform::view::View& view) { return view.identifier() == "close"; });
    ASSERT_NE(closeButton, nullptr);
    // The button hides the pane without toggleVisibility, and the next toggle must show it. This
    // fails if the toggle keeps a state of its own that the button doesn't update.
    closeButton->tap();
    EXPECT_FALSE(pane->isVisible());
    pane->toggleVisibility();
    EXPECT_EQ(split_->subviews().back(), hosting);
    EXPECT_EQ(manager_.taskPanes().size(), 1u);
    // Opening a shown pane again moves it rather than failing or doubling its constraints.
    pane->open();
    EXPECT_EQ(split_->subviews().size(), 2u);
    // Still three, not six, after the second open.
    EXPECT_EQ(split_->constraints().size(), 3u);

    const auto lines = logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Opening TaskPane for presentation pres_0x0000002A in window 0x1f."),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Closing the sidebar in window 0x1f..."), lines.end());
}

TEST_F(TaskPaneTest, ShownAndHiddenEventsCarryThePresentationAndHidingAnUnshownPaneStillReportsIt) {
    const auto pane = manager_.taskPane(kWindow, first_);
    pane->open();
    loop_.run_until_idle();
    // Closing a pane that is not shown removes nothing but still reports it hidden.
    pane->close();
    pane->close();
    // One open and two closes: the second close finds nothing to remove but adds its event all the
    // same.
    EXPECT_EQ(telemetry(), (std::vector<std::string>{"element-shown", "element-hidden", "element-hidden"}));
    EXPECT_EQ(split_->subviews().size(), 1u);
    // Goes over all three events, so the second, empty close must name the presentation as well.
    for (const Json& data : destination_->data()) {
        EXPECT_EQ(data.value("payloadVersion", 0), 1);
        EXPECT_EQ(data.value("itemName", ""), "task-pane");
        EXPECT_EQ(data.value("featurePart", ""), "document-window");
        EXPECT_EQ(data.value("entity", ""), "presentation");
        EXPECT_EQ(data.value("entityId", ""), "pres_0x0000002A");
    }
}

TEST_F(TaskPaneTest, APaneWhoseWindowIsGoneLogsBothErrorsAndStaysHidden) {
    // No window was added with this hash. The manager still makes a pane, and the failure shows
    // only on opening. The log gives the hash in decimal: 0x99 is 9 * 16 + 9 = 153.
    const auto pane = manager_.taskPane(0x99, first_);
    pane->toggleVisibility();
    EXPECT_FALSE(pane->isVisible());
    const auto lines = logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Unable to find split view of window 153. Sidebar will not work."),
              lines.end());
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Unable to find split view of window. Sidebar will not work."),
        lines.end());
    // A failed opening must not be reported as shown.
    EXPECT_TRUE(telemetry().empty());
}

TEST_F(TaskPaneTest, ClosingAPresentationsPanesClosesTheFirstAndRemovesAllLeavingTheOthersInOrder) {
    const auto a = manager_.taskPane(kWindow, first_);
    const auto b = manager_.taskPane(kOtherWindow, second_);
    // Not const, unlike the others, because the test later drops this last reference itself.
    auto c = manager_.taskPane(kOtherWindow, first_);
    const auto d = manager_.taskPane(kWindow, second_);
    a->open();
    b->open();
    c->open();
    loop_.run_until_idle();

    manager_.closeTaskPanes(first_);
    // Made in the order a, b, c, d; taking out a and c, both of the first presentation, leaves b
    // and d in their order.
    EXPECT_EQ(manager_.taskPanes(), (std::vector<std::shared_ptr<TaskPane>>{b, d}));
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    // Only the first pane of the presentation is hidden.
    EXPECT_TRUE(c->isVisible());
    // Three shown but one hidden, since c was removed from the manager without being closed.
    EXPECT_EQ(telemetry(), (std::vector<std::string>{"element-shown", "element-shown", "element-shown",
                                                     "element-hidden"}));

    // The hosting view still shown in a window does not keep its pane alive.
    const std::weak_ptr<TaskPane> weakC = c;
    // Taken while the pane exists, as the message about its end is compared with it below.
    const std::string described = c->debugDescription();
    EXPECT_EQ(described, "TaskPane for presentation pres_0x0000002A in window 0x2e");
    // The manager has already let c go, so this is the last strong reference, although its hosting
    // view is still in the window.
    c.reset();
    EXPECT_TRUE(weakC.expired());
    // ... but a freed pane takes its sidebar out: nothing would answer its page any more.
    EXPECT_EQ(otherSplit_->subviews(), (std::vector<ViewPtr>{b->hostingView()}));
    const auto lines = logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Deallocating " + described + "."), lines.end());
}

// The add-in's end stops the calls of every pane's page (Addin::onDisconnection): a call posted before it is
// never answered, even one that has not started; the page's later calls are.
TEST_F(TaskPaneTest, EndingTheHostApiCallsStopsEveryPanesCallsPostedBeforeTheEnd) {
    // The returned panes can be dropped, because the manager keeps them.
    manager_.taskPane(kWindow, first_);
    manager_.taskPane(kOtherWindow, second_);
    ASSERT_EQ(fakes_.webViews.size(), 2u);
    std::vector<std::size_t> before;
    for (const auto& view : fakes_.webViews)
        before.push_back(view->controller.post("getCurrentSlideId", webview::testing::serviceFrame(), ""));

    // Called before the loop has run, so the calls posted above haven't started yet. Running the
    // loop first would let them be answered.
    manager_.endHostApiCalls();
    loop_.run_until_idle();
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_FALSE(fakes_.webViews[i]->controller.reply(before[i]).has_value());
    // Stopped calls must also leave the scope, not just go without a reply.
    EXPECT_EQ(scope_.size(), 0u);

    // Posted on the same view as a stopped call: the end applies to the calls made before it and
    // doesn't shut the page off.
    const std::size_t after =
        fakes_.webViews[0]->controller.post("getCurrentSlideId", webview::testing::serviceFrame(), "");
    loop_.run_until_idle();
    EXPECT_TRUE(fakes_.webViews[0]->controller.reply(after).has_value());
}

}  // namespace
}  // namespace tavit::addin::panes
