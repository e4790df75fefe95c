#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../../common/telemetry/TelemetryTestSupport.h"
#include "../FakePaneServices.h"
#include "DisplayTest.h"
#include "tavit/addin/panes/TaskPaneManager.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/async/SteadyClock.h"
#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/gtk/ViewRenderer.h"
#include "tavit/standins/powerpoint/PowerPointWindows.h"
#include "tavit/testing/GlibWait.h"

namespace tavit::addin::panes {
namespace {

using views::PowerPointViewUtils;

// Depth-first search that tests a widget before its children, so the outermost match wins. The
// result is null when nothing in the subtree has the name.
GtkWidget* findNamed(GtkWidget* widget, const char* name) {
    if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) {
        return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = findNamed(child, name)) {
            return found;
        }
    }
    return nullptr;
}

class TaskPaneWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAVIT_REQUIRE_DISPLAY();
        document_ = standins::powerpoint::MakeDocumentWindow("Quarterly Review.pptx");
        gtk_window_present(document_.get());
        split_ = findNamed(GTK_WIDGET(document_.get()), "NSSplitView");
        ASSERT_TRUE(split_ && GTK_IS_PANED(split_));
        // The id is the window's own pointer value, so it is meaningful only while document_ keeps
        // that window alive.
        window_ = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(document_.get()));

        manager_ = std::make_unique<TaskPaneManager>(
            nullptr, telemetry_,
            TaskPaneConfig{"Tavit", std::nullopt, "1.0 (abc)",
                           *platform::url::Url::parse("https://sidebar.test/")},
            viewUtils_, fakes_.services(main_, scope_, clock_));
    }

    // GoogleTest calls this even when SetUp stopped on a failed assertion, so manager_ may still
    // be empty; resetting it is then harmless. The manager goes first because its services were
    // built on main_, scope_ and clock_.
    void TearDown() override {
        manager_.reset();
        document_ = standins::powerpoint::StandInWindow();
        main_.close();
        scope_.close();
    }

    GtkWidget* sidebarPane() const { return gtk_paned_get_end_child(GTK_PANED(split_)); }

    std::vector<std::string> telemetry(std::size_t count) {
        // Waits for at least count events but returns all of them, so a surplus event that has
        // already arrived makes the exact comparisons fail.
        tavit::testing::waitUntilInMainContext([&] { return destination_->events().size() >= count; },
                                               "the telemetry events");
        return destination_->events();
    }

    platform::async::GlibMainExecutor main_;
    platform::async::AsyncScope scope_{"task pane window test"};
    platform::async::SteadyClock clock_;
    std::shared_ptr<common::telemetry::testing::EventRecordingDestination> destination_ =
        std::make_shared<common::telemetry::testing::EventRecordingDestination>();
    // Uses destination_ and the addresses of main_ and scope_, so those three must stay declared
    // above it: members are initialised in declaration order.
    std::shared_ptr<common::telemetry::TelemetryClient> telemetry_ = common::telemetry::TelemetryClient::make(
        {destination_}, "addin", {}, {"powerpoint-addin", std::nullopt, "client", std::nullopt, std::nullopt},
        {}, {&main_, &scope_});
    standins::powerpoint::StandInWindow document_;
    GtkWidget* split_ = nullptr;
    std::int64_t window_ = 0;
    platform::gtk::GtkWindowSource windows_;
    views::NoAlertPresenter alerts_;
    const PowerPointViewUtils viewUtils_{windows_, alerts_};
    testing::FakePaneServices fakes_;
    std::unique_ptr<TaskPaneManager> manager_;
    const models::PresentationId presentation_{0x2a};
};

TEST_F(TaskPaneWindowTest, TogglingTwiceShowsThenHidesTheSameSidebarPaneNeverNarrowerThan320) {
    const auto pane = manager_->taskPane(window_, presentation_);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_EQ(sidebarPane(), nullptr);

    pane->toggleVisibility();
    // Read again from GTK's widgets, as every lookup of the window is.
    EXPECT_TRUE(pane->isVisible());
    // Kept so that the last toggle can be checked to bring back this very widget and not a newly
    // built one.
    GtkWidget* shown = platform::gtk::hosting_widget(*pane->hostingView());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(sidebarPane(), shown);
    EXPECT_NE(findNamed(shown, "SidebarView"), nullptr);
    // Dragging the divider to the window's edge leaves the sidebar its least width.
    gtk_paned_set_position(GTK_PANED(split_), 100000);
    // GTK reports a width of zero until the widget has been laid out, so the measurement has to
    // wait for that.
    tavit::testing::waitUntilInMainContext([&] { return gtk_widget_get_width(shown) > 0; });
    EXPECT_GE(gtk_widget_get_width(shown), 320);

    pane->toggleVisibility();
    EXPECT_FALSE(pane->isVisible());
    EXPECT_EQ(sidebarPane(), nullptr);
    EXPECT_EQ(telemetry(2), (std::vector<std::string>{"element-shown", "element-hidden"}));

    // The sidebar's own close button hides it; the ribbon brings the same widget back.
    pane->toggleVisibility();
    const auto close = platform::view::find_first(
        pane->hostingView(), [](const platform::view::View& view) { return view.identifier() == "close"; });
    ASSERT_NE(close, nullptr);
    close->tap();
    EXPECT_EQ(sidebarPane(), nullptr);
    pane->toggleVisibility();
    EXPECT_EQ(sidebarPane(), shown);
    // The list is cumulative: the first show and hide, the second show, the hide from the close
    // button, and the final show.
    EXPECT_EQ(telemetry(5), (std::vector<std::string>{"element-shown", "element-hidden", "element-shown",
                                                      "element-hidden", "element-shown"}));
}

TEST_F(TaskPaneWindowTest, ClosingAPresentationsPanesTakesItsSidebarOutOfTheWindowAndDropsThemAll) {
    const auto first = manager_->taskPane(window_, presentation_);
    // Held only weakly, so that its expiry shows that the manager let go of it. Since first is
    // still held at that point, the expiry also shows that two calls with the same arguments made
    // two separate panes.
    const std::weak_ptr<TaskPane> second = manager_->taskPane(window_, presentation_);
    first->open();
    ASSERT_EQ(sidebarPane(), platform::gtk::hosting_widget(*first->hostingView()));

    manager_->closeTaskPanes(presentation_);
    EXPECT_TRUE(manager_->taskPanes().empty());
    EXPECT_EQ(sidebarPane(), nullptr);
    EXPECT_TRUE(second.expired());
    // Only first was ever opened, so closing both panes reports a single hide.
    EXPECT_EQ(telemetry(2), (std::vector<std::string>{"element-shown", "element-hidden"}));
}

}  // namespace
}  // namespace tavit::addin::panes
