/*
 * Checks on a real display that WallManager places a WebKitGTK page correctly over a slide-show
 * window. One test shows the main wall, measures it, hides it, shows it again and cleans up,
 * looking both at the GTK widgets and at the view tree that PowerPointViewUtils reads from them.
 * GTK gives widgets their sizes only while the main context runs, so the test waits for a layout
 * before it measures. The manager lives in an inner block, so it is gone before the executor and
 * the scope are closed.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>

#include "../../webview/FakeWebView.h"
#include "DisplayTest.h"
#include "tavit/addin/views/PowerPointViewUtils.h"
#include "tavit/addin/walls/WallCoordinatorRegistry.h"
#include "tavit/addin/walls/WallManager.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/notifications/NotificationCenter.h"
#include "tavit/standins/powerpoint/PowerPointWindows.h"
#include "tavit/testing/GlibWait.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"
#include "tavit/workspace/Workspace.h"

namespace tavit::addin::walls {
namespace {

using platform::gtk::widget_of;
using views::PowerPointViewUtils;

// The result is in the target's coordinates, so an origin of zero means the target's own left or
// top edge. If GTK cannot relate the two widgets, the test is marked failed but goes on.
graphene_rect_t boundsIn(GtkWidget* widget, GtkWidget* target) {
    graphene_rect_t bounds;
    EXPECT_TRUE(gtk_widget_compute_bounds(widget, target, &bounds));
    return bounds;
}

TEST(WallOverSlideShow, TheMainWallLiesOverTheSlideShowViewAtTheSlidesProportionsAndHidingGivesTheKeysBack) {
    TAVIT_REQUIRE_DISPLAY();
    platform::gtk::GtkWindowSource windows;
    views::NoAlertPresenter alerts;
    const PowerPointViewUtils viewUtils(windows, alerts);
    standins::powerpoint::StandInWindow show =
        standins::powerpoint::MakeSlideShowWindow("PowerPoint Slide Show - Deck.pptx");
    gtk_window_present(show.get());
    const auto slideShowView = viewUtils.findSlideShowView(std::nullopt);
    ASSERT_TRUE(slideShowView);
    GtkWidget* slideShowWidget = widget_of(*slideShowView);
    // Presenting the window does not lay it out at once. The sizes read further down are
    // meaningful only after this wait.
    tavit::testing::waitUntilInMainContext([&] { return gtk_widget_get_width(slideShowWidget) > 0; });

    platform::async::GlibMainExecutor main;
    platform::async::AsyncScope scope{"walls"};
    WallCoordinatorRegistry registry;
    platform::notifications::NotificationCenter center;
    platform::workspace::RecordingWorkspace workspace;
    webview::testing::FakeOpenPanel openPanel;
    webview::testing::FakeSavePanel savePanel;
    const platform::system::Clocks& clocks = platform::system::Clocks::real();
    const SlideShowCommands::Command ignore = [](const core::SlideShowWindowReference&) {};
    // Placement is all that is tested, so there is no player and no telemetry client, and the
    // three slide-show commands do nothing.
    const WallEnvironment environment{
        .wallCoordinator = registry,
        .players = [](const std::string&) { return std::shared_ptr<core::PresentationPlayer>(); },
        .telemetryClient = [] { return std::shared_ptr<common::telemetry::TelemetryClient>(); },
        .slideShow = {ignore, ignore, ignore},
        .makeWebView = [] { return platform::webkitgtk::WebKitGtkWebView::make(); },
        .coordinator = {.main = main,
                        .scope = scope,
                        .notificationCenter = center,
                        .workspace = workspace,
                        .openPanel = openPanel,
                        .savePanel = savePanel,
                        .errorPage = [](const std::string& title, const std::string&,
                                        const std::optional<std::string>&) { return title; },
                        .clocks = clocks,
                        .systemMajorVersion = 14},
        .hostApi =
            {.main = main, .scope = scope, .clocks = clocks, .decoding = main, .tracing = std::nullopt}};
    {
        // A 4:3 deck on a 16:9 screen: the page is pillarboxed.
        WallManager manager("Deck.pptx", slideShowView, nullptr, 4.0F / 3.0F, "about:blank", false,
                            environment, viewUtils);
        EXPECT_EQ(manager.presenterCoordinator(), nullptr);
        manager.showMainWall();

        // GTK draws later siblings over earlier ones, so being the last child is what puts the
        // wall on top.
        GtkWidget* hosting = gtk_widget_get_last_child(slideShowWidget);
        ASSERT_NE(hosting, nullptr);
        EXPECT_STREQ(gtk_widget_get_name(hosting), "NSHostingView");
        auto* wall = dynamic_cast<WallWKWebView*>(manager.mainCoordinator()->webView().get());
        ASSERT_NE(wall, nullptr);
        // The wall wraps the engine that makeWebView returned; the cast gets back to the backend
        // type, which alone exposes its GTK widget.
        GtkWidget* page =
            std::dynamic_pointer_cast<platform::webkitgtk::WebKitGtkWebView>(wall->engine())->widget();
        EXPECT_TRUE(gtk_widget_is_ancestor(page, hosting));

        const double width = gtk_widget_get_width(slideShowWidget);
        const double height = gtk_widget_get_height(slideShowWidget);
        // The host and the page get their sizes in a later layout pass, so measuring straight
        // after showMainWall() could still find a height of zero.
        tavit::testing::waitUntilInMainContext(
            [&] {
                return gtk_widget_get_width(hosting) == width && gtk_widget_get_height(hosting) == height &&
                       gtk_widget_get_height(page) > 0;
            },
            "the wall's host to take the slide-show view's size");
        // The page fills the height and is centred across the width. In a view of 1920 by 1080 it
        // would be 1080 * 4 / 3 = 1440 wide and start at (1920 - 1440) / 2 = 240. The tolerance of
        // one pixel leaves room for rounding.
        const graphene_rect_t shown = boundsIn(page, slideShowWidget);
        EXPECT_NEAR(shown.size.height, height, 1);
        EXPECT_NEAR(shown.size.width, height * 4 / 3, 1);
        EXPECT_NEAR(shown.origin.x, (width - shown.size.width) / 2, 1);

        // Read back through the view tree, the wall is the slide-show view's topmost subview.
        const auto reread = viewUtils.findSlideShowView(std::nullopt);
        ASSERT_TRUE(reread);
        ASSERT_FALSE(reread->subviews().empty());
        EXPECT_EQ(reread->subviews().back()->identifier(), "TavitAddin_MainWallHostingView")
            << platform::view::describe(reread->subviews());

        // Hiding takes the host out of the widget tree and has to hand the focus back as well, or
        // the slide show would not receive the keys.
        manager.hideMainWall();
        EXPECT_EQ(gtk_widget_get_parent(hosting), nullptr);
        EXPECT_EQ(gtk_window_get_focus(show.get()), slideShowWidget);

        // Shown again, it is the same page.
        manager.showMainWall();
        // Comparing pointers shows that the host was only detached by hiding and not built anew,
        // so the page inside it is kept.
        EXPECT_EQ(gtk_widget_get_last_child(slideShowWidget), hosting);
        EXPECT_TRUE(gtk_widget_is_ancestor(page, hosting));
        manager.cleanup();
        EXPECT_EQ(gtk_widget_get_parent(hosting), nullptr);
        EXPECT_EQ(registry.size(), 0U);
    }
    // Closed only after the block above has destroyed the manager, whose environment refers to
    // both.
    main.close();
    scope.close();
}

}  // namespace
}  // namespace tavit::addin::walls
