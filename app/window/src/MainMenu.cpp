#include "tavit/app/window/MainMenu.h"

#include <gtk/gtk.h>


namespace tavit::app::window {

namespace {

constexpr const char* kButtonKey = "tavit-main-menu-button";

struct Activation {
    MainMenu::Handler handler;
    const MainMenuItem* item;
};

void activated(GSimpleAction*, GVariant*, gpointer data) {
    const auto* activation = static_cast<const Activation*>(data);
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
    GSimpleActionGroup* group = g_simple_action_group_new();
    GMenu* menu = g_menu_new();
    GMenu* updates = g_menu_new();
    GMenu* help = g_menu_new();
    for (const MainMenuItem& item : items()) {
        GSimpleAction* action = g_simple_action_new(item.action.c_str(), nullptr);
        auto* activation = new Activation{handler, &item};
        g_signal_connect_data(action, "activate", G_CALLBACK(activated), activation,
                              +[](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
                              GConnectFlags{});
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
        g_object_unref(action);
        const std::string detailed = "win." + item.action;
        g_menu_append(item.selector == "checkForUpdates:" ? updates : help, item.title.c_str(), detailed.c_str());
    }
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(updates));
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(help));
    g_object_unref(updates);
    g_object_unref(help);
    gtk_widget_insert_action_group(GTK_WIDGET(window), "win", G_ACTION_GROUP(group));
    g_object_unref(group);

    GtkWidget* button = gtk_menu_button_new();
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), "open-menu-symbolic");
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(menu));
    gtk_widget_set_tooltip_text(button, "Menu");
    g_object_unref(menu);
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), button);
    gtk_window_set_titlebar(window, bar);
    g_object_set_data(G_OBJECT(window), kButtonKey, button);
}

GtkWidget* MainMenu::button(GtkWindow* window) {
    return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), kButtonKey));
}

}  // namespace tavit::app::window
