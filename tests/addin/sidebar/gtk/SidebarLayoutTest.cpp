#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "../SidebarFixture.h"
#include "DisplayTest.h"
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

}  // namespace
}  // namespace tavit::addin::sidebar::testing
