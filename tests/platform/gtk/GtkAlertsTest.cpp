/*
 * Checks on real windows that sheets report their answers and that hosted views live in the widget
 * tree. The sheet test gathers the answers of four sheets in one vector, whose size shows that
 * each answer came once, or not at all for the last sheet. The hosting test inserts a view through
 * one reading of the window, drops that reading and goes on with a fresh one. Both call settle to
 * let GTK handle what an action set off before they look at the result.
 */
#include "tavit/gtk/GtkAlerts.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "DisplayTest.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/gtk/ViewRenderer.h"
#include "tavit/view/Controls.h"
#include "tavit/view/ViewHosting.h"

namespace tavit::platform::gtk {
namespace {

// Drains the default main context 20 times with 5 ms between, so it takes at least 100 ms. The
// pauses let events from the display arrive that a single drain would miss.
void settle() {
    for (int i = 0; i < 20; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Searches depth first, starting with the root itself, and returns the first match as a borrowed
// pointer, or null.
GtkWidget* find(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches) {
    if (matches(root)) {
        return root;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(root); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = find(child, matches)) {
            return found;
        }
    }
    return nullptr;
}

GtkWidget* button(GtkWidget* root, const char* title) {
    return find(root, [title](GtkWidget* widget) {
        // The label is null for other widgets and also for a button that has a child widget in
        // place of a label, so it is checked before strcmp.
        const char* label = GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget)) : nullptr;
        return label && std::strcmp(label, title) == 0;
    });
}

view::Alert confirmation() {
    view::Alert alert;
    alert.messageText = "Close This App to Update";
    alert.informativeText = "Click Continue to quit.";
    // The order sets the answers: "Continue" is 0 and "Cancel" is 1.
    alert.buttons = {"Continue", "Cancel"};
    return alert;
}

TEST(GtkAlerts, ASheetAnswersWithThePressedButtonOnceAndEndsUnansweredWithItsWindow) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* parent = GTK_WINDOW(gtk_window_new());
    gtk_window_present(parent);
    auto alerts = std::make_unique<GtkAlerts>();
    std::vector<std::optional<std::size_t>> answers;
    const auto record = [&answers](std::optional<std::size_t> answer) { answers.push_back(answer); };

    // Over the window, modal to it; the first button is the default.
    alerts->begin_sheet(confirmation(), *read_window(parent), record);
    GtkWindow* sheet = nullptr;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        // The owner drops the reference that came with the item. `sheet` stays usable because GTK
        // holds on to a toplevel until it is destroyed.
        const auto window = GObjectRef<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
        if (std::strcmp(gtk_widget_get_name(GTK_WIDGET(window.get())), GtkAlerts::kAlertWindowName) == 0) {
            sheet = window.get();
        }
    }
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(sheet), parent);
    EXPECT_TRUE(gtk_window_get_modal(sheet));
    EXPECT_EQ(gtk_window_get_default_widget(sheet), button(GTK_WIDGET(sheet), "Continue"));
    settle();
    g_signal_emit_by_name(button(GTK_WIDGET(sheet), "Cancel"), "clicked");
    settle();
    // Compares the whole vector, so a second call for the same click would fail here too.
    EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{1}));

    // Closed by the window manager: no button.
    GtkWindow* second = GtkAlerts::show(confirmation(), parent, record);
    settle();
    gtk_window_close(second);
    settle();
    EXPECT_EQ(answers.back(), std::nullopt);

    // The parent goes, and its sheet with it, heard once; a sheet still shown when the alerts go ends
    // without being heard.
    alerts->begin_sheet(confirmation(), *read_window(parent), record);
    gtk_window_destroy(parent);
    settle();
    // The answers so far are 1, nullopt and nullopt. The size is what shows that the lost parent
    // was reported once, since the last value was nullopt before.
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers.back(), std::nullopt);
    GtkWindow* other = GTK_WINDOW(gtk_window_new());
    alerts->begin_sheet(confirmation(), *read_window(other), record);
    // `other` is still open at this point, so its sheet ends because the alerts go and not because
    // of its window.
    alerts.reset();
    settle();
    EXPECT_EQ(answers.size(), 3u);
    gtk_window_destroy(other);
}

// A hosting view put into a window's box at an index shows there, is read back under its identifier, keeps
// its content for as long as the window keeps it, and taps reach the content's handlers.
TEST(GtkHostingViews, AHostedViewLivesWithTheWindowThatHoldsIt) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    GtkWidget* stack = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(stack, "NSStackView");
    gtk_box_append(GTK_BOX(stack), gtk_label_new("ribbon"));
    gtk_box_append(GTK_BOX(stack), gtk_label_new("editor"));
    gtk_window_set_child(window, stack);
    gtk_window_present(window);
    int taps = 0;
    {
        const std::shared_ptr<view::View> read = read_window(window)->content_view;
        // make gets a function that builds the content. The tap handler inside captures `taps` by
        // reference, so the counter has to outlive the window.
        auto hosting = GtkHostingViews().make("Bar", [&taps] {
            auto pressed = std::make_shared<view::ButtonView>("Press", view::Font::system(12));
            pressed->set_tap_handler([&taps] { ++taps; });
            return pressed;
        });
        // Index 1 puts the bar between the two labels: "ribbon" stays at 0 and "editor" moves to
        // 2.
        read->insert_subview(hosting, 1);
    }
    settle();
    // Everything read or made above has been let go of: the window holds the bar.
    GtkWidget* second = gtk_widget_get_next_sibling(gtk_widget_get_first_child(stack));
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(gtk_widget_get_name(second), "Bar");
    const std::shared_ptr<view::View> again = read_window(window)->content_view;
    ASSERT_EQ(again->subviews().size(), 3u);
    EXPECT_EQ(again->subviews().at(1)->identifier(), "Bar");
    // The search by title finds a button whose label was set directly. One that shows its title
    // through a child widget has no label, so the first button below the bar is taken instead.
    g_signal_emit_by_name(button(second, "Press")
                              ? button(second, "Press")
                              : find(second, [](GtkWidget* w) { return GTK_IS_BUTTON(w); }),
                          "clicked");
    settle();
    EXPECT_EQ(taps, 1);

    // Taken out through a later reading than the one that put it in, which has to work on the same
    // widget: the three children become two.
    again->subviews().at(1)->remove_from_superview();
    settle();
    EXPECT_EQ(read_window(window)->content_view->subviews().size(), 2u);
    gtk_window_destroy(window);
    settle();
}

}  // namespace
}  // namespace tavit::platform::gtk
