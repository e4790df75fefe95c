#include "tavit/gtk/GtkWindowSource.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "DisplayTest.h"
#include "tavit/async/GlibMainExecutor.h"

namespace tavit::platform::gtk {
namespace {

std::vector<std::string> classNames(const std::vector<std::shared_ptr<view::View>>& views) {
    std::vector<std::string> names;
    for (const auto& view : views) {
        names.push_back(view->class_name());
    }
    return names;
}

TEST(GtkWindowSource, ReadsWindowsAndWidgetTreesWithNamesKindsAndOrder) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* first = GTK_WINDOW(gtk_window_new());
    gtk_widget_set_name(GTK_WIDGET(first), "DocumentWindow");
    gtk_window_set_title(first, "Deck.pptx");
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(box, "NSStackView");
    GtkWidget* label = gtk_label_new("ribbon");
    GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    GtkWidget* custom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_name(custom, "PPStackView");
    gtk_paned_set_start_child(GTK_PANED(paned), custom);
    gtk_box_append(GTK_BOX(box), label);
    gtk_box_append(GTK_BOX(box), paned);
    gtk_window_set_child(first, box);
    GtkWindow* second = GTK_WINDOW(gtk_window_new());

    GtkWindowSource source;
    const auto windows = source.windows();
    ASSERT_EQ(windows.size(), 2U);
    EXPECT_EQ(windows[0]->class_name, "DocumentWindow");
    EXPECT_EQ(windows[0]->title, "Deck.pptx");
    EXPECT_EQ(windows[1]->class_name, "GtkWindow");
    EXPECT_EQ(windows[1]->title, "");
    EXPECT_EQ(windows[1]->content_view, nullptr);
    EXPECT_NE(windows[0]->hash, windows[1]->hash);
    EXPECT_EQ(source.windows()[0]->hash, windows[0]->hash);

    const auto& content = windows[0]->content_view;
    ASSERT_TRUE(content);
    EXPECT_EQ(content->class_name(), "NSStackView");
    EXPECT_EQ(classNames(content->subviews()), (std::vector<std::string>{"GtkLabel", "GtkPaned"}));
    const auto& split = content->subviews()[1];
    EXPECT_TRUE(split->is_kind_of(view::kSplitViewClass));
    EXPECT_FALSE(split->is_kind_of(view::kStackViewClass));
    ASSERT_EQ(classNames(split->subviews()).front(), "PPStackView");
    EXPECT_TRUE(split->subviews().front()->is_kind_of(view::kStackViewClass));
    EXPECT_TRUE(split->subviews().front()->is_kind_of("GtkBox"));
    EXPECT_TRUE(content->subviews()[0]->is_kind_of(view::kViewClass));
    EXPECT_EQ(widget_of(*split), paned);
    EXPECT_EQ(widget_of(*view::make_view("NSView")), nullptr);

    // A found view keeps its widget alive after the window is gone.
    const auto kept = split->subviews().front();
    gtk_window_destroy(first);
    gtk_window_destroy(second);
    EXPECT_TRUE(source.windows().empty());
    EXPECT_STREQ(gtk_widget_get_name(widget_of(*kept)), "PPStackView");
}

// GTK and the main executor share the default main context: work posted to the main actor reads the
// windows on the loop that GTK runs, with no second loop.
TEST(GtkWindowSource, MainActorWorkReadsTheWindowsOnGtksLoop) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_widget_set_name(GTK_WIDGET(window), "PPTShowWindow");
    gtk_window_present(window);
    async::GlibMainExecutor main;
    std::vector<std::string> names;
    bool done = false;
    main.post([&] {
        for (const auto& found : GtkWindowSource().windows()) {
            names.push_back(found->class_name);
        }
        done = true;
    });
    while (!done) {
        g_main_context_iteration(nullptr, TRUE);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"PPTShowWindow"}));
    main.close();
    gtk_window_destroy(window);
}

}  // namespace
}  // namespace tavit::platform::gtk
