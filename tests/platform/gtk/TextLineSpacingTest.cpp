// A text's line spacing as the renderer draws it: the extra space lies between the lines of one text,
// read back from the drawn pixels, and neither above its first line nor below its last.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "DisplayTest.h"
#include "DrawnLines.h"
#include "tavit/gtk/ViewRenderer.h"
#include "tavit/testing/GlibWait.h"

namespace tavit::platform::gtk {
namespace {

using testing::DrawnRect;

struct Spaced {
    const char* name;
    double spacing;
    view::Font font;
};

TEST(TextLineSpacing, TheSpacingIsAddedBetweenTheLinesOfATextOnly) {
    TAVIT_REQUIRE_DISPLAY();
    const Spaced cases[] = {
        {"twelve at 16", 12, view::Font::system(16)},
        {"four, fixed width at 11", 4, view::Font::system(11, view::FontWeight::regular, true)},
        {"three at 14", 3, view::Font::system(14)},
    };
    for (const Spaced& spaced : cases) {
        SCOPED_TRACE(spaced.name);
        // Four lines of the same letters, without and with the spacing, and one line of each.
        auto root = std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::leading, 0.0);
        const auto text = [&](const char* identifier, const std::string& words, double spacing) {
            auto shown = std::make_shared<view::TextView>(words, spaced.font, view::Color::grey(0));
            shown->set_line_spacing(spacing);
            shown->set_identifier(identifier);
            root->add_subview(shown);
        };
        text("plain", "HHHH\nHHHH\nHHHH\nHHHH", 0);
        text("spaced", "HHHH\nHHHH\nHHHH\nHHHH", spaced.spacing);
        text("one-plain", "HHHH", 0);
        text("one-spaced", "HHHH", spaced.spacing);
        root->set_decoration({.fill = view::Color::grey(255)});
        GtkWidget* window = gtk_window_new();
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_child(GTK_WINDOW(window), render_view(root));
        gtk_window_present(GTK_WINDOW(window));
        tavit::testing::waitUntilInMainContext(
            [&] { return gtk_widget_get_mapped(window) && gtk_widget_get_height(window) > 0; },
            "the window to be mapped");
        for (int i = 0; i < 20; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }

        GtkWidget* content = gtk_window_get_child(GTK_WINDOW(window));
        const auto texture = render_texture(content);
        ASSERT_TRUE(texture);
        const int width = gdk_texture_get_width(texture.get());
        // Each text's room: the height it asks for, the texts one under another from the top.
        int at = 0;
        std::vector<std::vector<testing::InkRun>> runs;
        std::vector<int> heights;
        for (GtkWidget* child = gtk_widget_get_first_child(content); child;
             child = gtk_widget_get_next_sibling(child)) {
            int height = 0;
            gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &height, nullptr, nullptr, nullptr);
            runs.push_back(
                testing::ink_runs(texture.get(), DrawnRect{0, double(at), double(width), double(height)}));
            heights.push_back(height);
            at += height;
        }
        gtk_window_destroy(GTK_WINDOW(window));
        ASSERT_EQ(runs.size(), 4u);
        ASSERT_EQ(runs[0].size(), 4u);
        ASSERT_EQ(runs[1].size(), 4u);
        const double plainStep = testing::line_step(runs[0]);
        EXPECT_NEAR(testing::line_step(runs[1]) - plainStep, spaced.spacing, 0.75)
            << "steps " << plainStep << " and " << testing::line_step(runs[1]);
        // Three spaces between four lines, none above or below: the first line's ink where it was.
        EXPECT_NEAR(heights[1] - heights[0], 3 * spaced.spacing, 1);
        EXPECT_NEAR(runs[1].front().top - heights[0], runs[0].front().top, 1);
        EXPECT_NEAR(heights[3], heights[2], 1);
    }
}

}  // namespace
}  // namespace tavit::platform::gtk
