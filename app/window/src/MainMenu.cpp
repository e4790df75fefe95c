/*
 * Builds a window's header-bar menu from one fixed table of items and reports each choice to a
 * single handler. Attaching turns every table entry into a window action plus a menu line naming
 * that action, so choosing a line activates the action, which passes the entry's selector and
 * title to the handler.
 */
#include "tavit/app/window/MainMenu.h"

#include <gtk/gtk.h>

#include <memory>

#include "tavit/gtk/GObjectOwners.h"

namespace tavit::app::window {

using platform::gtk::GObjectRef;
using platform::gtk::HandedData;
using platform::gtk::SignalConnection;

namespace {

constexpr const char* kButtonKey = "tavit-main-menu-button";

// Each action owns one of these, with its own copy of the handler; `item` points into the static
// table in items(), which is never changed or destroyed before exit.
struct Activation {
    MainMenu::Handler handler;
    const MainMenuItem* item;
};

void activated(GSimpleAction*, GVariant*, gpointer data) {
    const Activation* activation = &HandedData<Activation>::of(data);
    activation->handler(activation->item->selector, activation->item->title);
}

}  // namespace

const std::vector<MainMenuItem>& MainMenu::items() {
    static const std::vector<MainMenuItem> kItems{
        {"Check for Updates…", "checkForUpdates:", "check-for-updates"},
        {"Tavit Help", "showHelp:", "show-help"},
        {"PowerPoint Help Center", "openHelpCenter:", "open-help-center"},
        {"Download Logs…", "downloadLogs:", "download-logs"},
        {"Contact Support", "contactSupport:", "contact-support"},
    };
    return kItems;
}

void MainMenu::attach(GtkWindow* window, Handler handler) {
    const auto group = GObjectRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    const auto menu = GObjectRef<GMenu>::adopt(g_menu_new());
    const auto updates = GObjectRef<GMenu>::adopt(g_menu_new());
    const auto help = GObjectRef<GMenu>::adopt(g_menu_new());
    for (const MainMenuItem& item : items()) {
        const auto action =
            GObjectRef<GSimpleAction>::adopt(g_simple_action_new(item.action.c_str(), nullptr));
        // The window's action group holds the action; the activation goes with it.
        SignalConnection::connect_for_instance_life(action.get(), "activate", G_CALLBACK(activated),
                                                    std::make_unique<Activation>(Activation{handler, &item}));
        g_action_map_add_action(G_ACTION_MAP(group.get()), G_ACTION(action.get()));
        // The action is registered under its bare name, while the menu needs the group prefix
        // inserted below: "show-help" becomes "win.show-help". If the two prefixes differ, the
        // line has no action to activate.
        const std::string detailed = "win." + item.action;
        g_menu_append(item.selector == "checkForUpdates:" ? updates.get() : help.get(), item.title.c_str(),
                      detailed.c_str());
    }
    // Sections without a label: GTK sets the update check apart from the help entries.
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(updates.get()));
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(help.get()));
    gtk_widget_insert_action_group(GTK_WIDGET(window), "win", G_ACTION_GROUP(group.get()));

    GtkWidget* button = gtk_menu_button_new();
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), "open-menu-symbolic");
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(menu.get()));
    gtk_widget_set_tooltip_text(button, "Menu");
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), button);
    gtk_window_set_titlebar(window, bar);
    // Stored without a reference: the pointer is good only while the title bar keeps the button.
    g_object_set_data(G_OBJECT(window), kButtonKey, button);
}

// Null until attach() has run for this window.
GtkWidget* MainMenu::button(GtkWindow* window) {
    return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), kButtonKey));
}

}  // namespace tavit::app::window
