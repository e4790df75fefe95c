// The window content laid out by GTK: the logo, each kind of view and the footer stay inside the content's
// 368 x 408 points, one under another, and the views hear their layout (the spinner starts turning).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "DisplayTest.h"
#include "ViewTestSupport.h"
#include "tavit/app/ui/ContentView.h"
#include "tavit/gtk/ViewRenderer.h"

namespace tavit::app::ui {
namespace {

namespace view = platform::view;
using common::environment::Environment;
using shell::AppState;
using testing::button;

// A widget's place in points with y growing downwards, so bottom() is the larger edge: y 40 and
// height 60 give 100.
struct Frame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double bottom() const { return y + height; }
};

class ContentViewDisplayTest : public ::testing::Test, public testing::ViewFixture {
  protected:
    // Handles what is pending without blocking, then sleeps so that timers and frames can come
    // due. Forty rounds of 5 ms make at least 200 ms in all.
    static void settle() {
        for (int i = 0; i < 40; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The first widget of each name, in window coordinates.
    static void collect(GtkWidget* widget, GtkWidget* window, std::map<std::string, Frame>& frames) {
        graphene_rect_t bounds;
        const std::string name = gtk_widget_get_name(widget);
        // The first widget met keeps the name, so the map must be empty at the start of each
        // reading. A widget whose bounds cannot be computed is left out, but its children are
        // still visited.
        if (!frames.contains(name) && gtk_widget_compute_bounds(widget, window, &bounds)) {
            frames[name] = {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
        }
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
             child = gtk_widget_get_next_sibling(child)) {
            // Native widgets such as popovers have a surface of their own and are not part of the
            // content's layout, so their subtree is skipped.
            if (!GTK_IS_NATIVE(child)) {
                collect(child, window, frames);
            }
        }
    }
};

TEST_F(ContentViewDisplayTest, EveryViewFitsBetweenTheLogoAndTheFooter) {
    TAVIT_REQUIRE_DISPLAY();
    auto appState = std::make_shared<AppState>(nullptr, AppState::Wait{"Installing Tavit", "Please wait..."});
    ContentView content(shell::BuildInfo(3967, "1.14.1", "3f9c2a1b7e", "main", "a1b2c3d4e5f6"), "42",
                        Environment::production, appState, dependencies_);
    // The body refers to content, which must therefore outlive the hosting widget. Here content is
    // declared first and hosting is reset by hand at the end.
    auto hosting = std::make_unique<platform::gtk::HostingWidget>([&content] { return content.view(); });
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 368, 408);
    gtk_window_set_child(GTK_WINDOW(window), hosting->widget());
    gtk_window_present(GTK_WINDOW(window));
    // Widgets have no bounds until the window has been laid out, and the spinner's task starts
    // from that layout.
    settle();
    // The spinner heard its first layout and started its animation on the main loop.
    EXPECT_EQ(scope_.size(), 1u);

    const AppState::ActiveView views[] = {
        AppState::Wait{"Installing Tavit", "Please wait..."},
        AppState::Error{"Tavit cannot be installed", "Installation wasn’t completed. Please contact support.",
                        "details", button("Try again")},
        AppState::Main{{button("Open Onboarding"), button("Check installation"), button("Contact support"),
                        button("Get logs"), button("Uninstall")}},
        AppState::Finished{"Installation finished", "Tavit is ready to use in PowerPoint.",
                           button("Open Onboarding")},
    };
    // One window shows all the screens in turn, so each layout is also reached by a change from
    // the previous screen and not just from a fresh start.
    for (const auto& active : views) {
        appState->setActiveView(active);
        settle();
        // A new map for each screen; with the old one, collect() would keep the frames of the
        // screen before.
        std::map<std::string, Frame> frames;
        collect(hosting->widget(), hosting->widget(), frames);
        ASSERT_TRUE(frames.contains(ContentView::kLogoIdentifier));
        ASSERT_TRUE(frames.contains(ContentView::kActiveViewIdentifier));
        ASSERT_TRUE(frames.contains(ContentView::kFooterIdentifier));
        // The assertions above matter here: operator[] would add a missing name as a frame of
        // zeros, and several of the checks below would then pass.
        const Frame logo = frames[ContentView::kLogoIdentifier];
        const Frame middle = frames[ContentView::kActiveViewIdentifier];
        const Frame footer = frames[ContentView::kFooterIdentifier];
        const std::size_t index = active.index();
        EXPECT_GT(middle.height, 0) << index;
        // Half a point of slack allows for fractions in the layout. With the logo's bottom at 100,
        // the middle may start at 99.5 but not at 99.
        EXPECT_LE(logo.bottom(), middle.y + 0.5) << index;
        EXPECT_LE(middle.bottom(), footer.y + 0.5) << index;
        EXPECT_LE(footer.bottom(), 408.5) << index;
        EXPECT_LE(middle.x + middle.width, 368.5) << index;
        EXPECT_GE(middle.x, -0.5) << index;
    }
    // The hosting widget goes before its window, and the last settle() lets GTK finish the removal
    // while the fixture's loop and scope are still open.
    hosting.reset();
    gtk_window_destroy(GTK_WINDOW(window));
    settle();
}

}  // namespace
}  // namespace tavit::app::ui
