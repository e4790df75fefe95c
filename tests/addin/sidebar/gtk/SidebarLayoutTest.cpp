#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "../SidebarFixture.h"
#include "DisplayTest.h"
#include "PortalStandIn.h"
#include "tavit/gtk/DesktopAppearance.h"
#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/gtk/ViewRenderer.h"

namespace tavit::addin::sidebar::testing {
namespace {

using pv::Rect;

class SidebarLayoutTest : public SidebarFixture {
  protected:
    // Turns GTK's loop a while, so the window is mapped and laid out.
    static void settle() {
        for (int i = 0; i < 60; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Named widgets by name; the hosted web view (which keeps its own name) as "webView".
    static void collect(GtkWidget* widget, GtkWidget* window, std::map<std::string, Rect>& frames,
                        GtkWidget* webView) {
        graphene_rect_t bounds;
        if (!GTK_IS_NATIVE(widget) && gtk_widget_compute_bounds(widget, window, &bounds)) {
            frames[widget == webView ? std::string("webView") : std::string(gtk_widget_get_name(widget))] = {
                bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
        }
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
             child = gtk_widget_get_next_sibling(child)) {
            if (!GTK_IS_NATIVE(child)) {
                collect(child, window, frames, webView);
            }
        }
    }
};

TEST_F(SidebarLayoutTest, TheRenderedSidebarGivesTheExpectedRectangles) {
    TAVIT_REQUIRE_DISPLAY();
    // The web view stands in as an empty box that takes what it is given.
    GtkWidget* webBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    webViewNode = [webBox] { return platform::gtk::view_of_widget(webBox, "WKWebView"); };
    makeView(config::GitBranches{"main", std::nullopt});
    model_->footer.set("1.2.3 · 01HZY");
    loop_.run_until_idle();

    platform::gtk::HostingWidget hosting([this] { return view_->tree(); });
    view_->setHost([&hosting](const ViewPtr&) { hosting.invalidate(); });
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_default_size(window, 320, 600);
    gtk_window_set_child(window, hosting.widget());
    gtk_window_present(window);
    settle();

    std::map<std::string, Rect> frames;
    collect(hosting.widget(), GTK_WIDGET(window), frames, webBox);
    EXPECT_EQ(frames.at("SidebarView"), (Rect{0, 0, 320, 600}));
    EXPECT_EQ(frames.at("header"), (Rect{0, 0, 320, 27}));
    EXPECT_EQ(frames.at("title").x, 12);
    // The close button: 16 by 16, 3 points before the header's 12 of trailing padding, centred in the row;
    // its circle 14 by 14 in the middle of it.
    const Rect close = frames.at("close");
    EXPECT_EQ(close.width, 16);
    EXPECT_EQ(close.height, 16);
    EXPECT_EQ(close.x + close.width, 320 - 12 - 3);
    EXPECT_NEAR(close.y, (27 - 16) / 2.0, 0.5);
    EXPECT_EQ(frames.at("closeCircle"), (Rect{close.x + 1, close.y + 1, 14, 14}));
    // The branch symbol sits before the close button.
    EXPECT_LT(frames.at("branches").x + frames.at("branches").width, close.x);
    // The web view takes the height the header and footer leave; the footer is at the bottom, full width.
    const Rect footer = frames.at("footer");
    const Rect web = frames.at("webView");
    EXPECT_EQ(web.y, 27);
    EXPECT_EQ(web.width, 320);
    EXPECT_EQ(web.y + web.height, footer.y);
    EXPECT_EQ(footer.y + footer.height, 600);
    EXPECT_GT(footer.height, 8);

    // Without a footer the web view reaches the bottom.
    model_->footer.set(std::nullopt);
    loop_.run_until_idle();
    settle();
    frames.clear();
    collect(hosting.widget(), GTK_WIDGET(window), frames, webBox);
    EXPECT_FALSE(frames.contains("footer"));
    EXPECT_EQ(frames.at("webView"), (Rect{0, 27, 320, 600 - 27}));
    gtk_window_destroy(window);
}

// The desktop turns dark and back while the sidebar shows (its portal announces each change), and the
// sidebar's colours follow. The portal answers its first read only after a second and a half: the main loop
// never waits for it, neither while the sidebar is made nor after.
TEST_F(SidebarLayoutTest, FollowsTheDesktopPortalsColourSchemeAsItChangesWithoutTheMainLoopWaiting) {
    platform::gtk::testing::PortalStandIn portal;
    ASSERT_FALSE(portal.address().empty());
    g_setenv("DBUS_SESSION_BUS_ADDRESS", portal.address().c_str(), TRUE);
    TAVIT_REQUIRE_DISPLAY();
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    portal.set_color_scheme(1u);
    portal.set_read_delay_ms(1500);

    using Clock = std::chrono::steady_clock;
    Clock::duration longest{};
    const auto timed = [&longest](const std::function<void()>& step) {
        const auto start = Clock::now();
        step();
        longest = std::max(longest, Clock::now() - start);
    };
    // The main loop's turns, each timed, until `done` (or ten seconds).
    const auto turn_until = [&](const std::function<bool()>& done) {
        const auto limit = Clock::now() + std::chrono::seconds(10);
        while (!done() && Clock::now() < limit) {
            timed([this] {
                g_main_context_iteration(nullptr, FALSE);
                loop_.run_until_idle();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };

    pv::Published<ColorScheme> scheme{ColorScheme::light};
    appearance = &scheme;
    std::unique_ptr<platform::gtk::DesktopAppearance> desktop;
    timed([&] {
        desktop = std::make_unique<platform::gtk::DesktopAppearance>(
            [&scheme](bool dark) { scheme.set(dark ? ColorScheme::dark : ColorScheme::light); });
        makeView();
    });
    const auto background = [this] { return tree_->decoration().fill; };
    const auto circle = [this] {
        return byId(tree_, SidebarView::kCloseCircleIdentifier)->decoration().fill;
    };
    EXPECT_EQ(background(), pv::Color::grey(250)) << "light until the portal answers";

    EXPECT_TRUE(turn_until([&] { return background() == pv::Color::grey(31); })) << "the portal's answer";
    EXPECT_EQ(circle(), pv::Color::grey(145));
    portal.change_color_scheme(2u);
    EXPECT_TRUE(turn_until([&] { return background() == pv::Color::grey(250); })) << "turned light";
    EXPECT_EQ(circle(), pv::Color::grey(123));
    portal.change_color_scheme(1u);
    EXPECT_TRUE(turn_until([&] { return background() == pv::Color::grey(31); })) << "turned dark again";
    EXPECT_EQ(portal.reads(), 1);
    // A loop that waited on the portal would stand still for the whole of its answer, or its own timeout.
    EXPECT_LT(longest, std::chrono::milliseconds(400))
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
    view_->dismantle();
    appearance = nullptr;
}

}  // namespace
}  // namespace tavit::addin::sidebar::testing
