// The app's menu in the title bar: its items in order, and each reaching the handler with its selector
// and title when its action fires.
#include "tavit/app/window/MainMenu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "DisplayTest.h"
#include "tavit/gtk/GObjectOwners.h"

namespace tavit::app::window {
namespace {

// Compares the menu twice: as the model shows it, and as the handler hears it when each item's
// action is fired.
TEST(MainMenu, EveryItemReachesItsAction) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    std::vector<std::pair<std::string, std::string>> chosen;
    // The handler captures the list by reference, so the list must live as long as the window can
    // fire actions.
    MainMenu::attach(window, [&](std::string_view selector, const std::string& title) {
        chosen.emplace_back(selector, title);
    });
    GtkWidget* button = MainMenu::button(window);
    ASSERT_TRUE(button);
    EXPECT_EQ(gtk_widget_get_ancestor(button, GTK_TYPE_HEADER_BAR), gtk_window_get_titlebar(window));

    // The menu shows the items in their order, in two sections.
    GMenuModel* model = gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(button));
    std::vector<std::string> titles;
    for (int section = 0; section < g_menu_model_get_n_items(model); ++section) {
        // The top level holds only sections; the items hang off each section's link. The link
        // comes back as a new reference, which adopt takes over without adding another.
        const auto items = platform::gtk::GObjectRef<GMenuModel>::adopt(
            g_menu_model_get_item_link(model, section, G_MENU_LINK_SECTION));
        for (int i = 0; i < g_menu_model_get_n_items(items.get()); ++i) {
            gchar* label = nullptr;
            g_menu_model_get_item_attribute(items.get(), i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
            // The label is a newly allocated copy and is freed here; an item without one leaves
            // null and counts as an empty title.
            const platform::gtk::StringPtr owned(label);
            titles.emplace_back(owned ? owned.get() : "");
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Check for Updates…", "Tavit Help", "PowerPoint Help Center",
                                                "Download Logs…", "Contact Support"}));

    std::vector<std::pair<std::string, std::string>> expected;
    for (const MainMenuItem& item : MainMenu::items()) {
        // Actions are looked up through the window under the "win." prefix, so no popover needs to
        // open and the window need not be shown.
        EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(window), ("win." + item.action).c_str(), nullptr));
        expected.emplace_back(item.selector, item.title);
    }
    EXPECT_EQ(chosen, expected);
    EXPECT_EQ(expected.front().first, "checkForUpdates:");
    // GTK holds its own reference to a toplevel window, so it must be destroyed explicitly.
    gtk_window_destroy(window);
}

}  // namespace
}  // namespace tavit::app::window
