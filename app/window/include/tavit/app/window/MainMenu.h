// The app's menu in GTK 4: a menu button in the window's title bar with the app's items, each sending
// its action's selector and its own title to the handler: "checkForUpdates:" for "Check for Updates…",
// and the menu actions' "showHelp:", "openHelpCenter:", "downloadLogs:" and "contactSupport:".
// Main thread only, after GTK is initialised.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;

namespace tavit::app::window {

struct MainMenuItem {
    std::string title;
    std::string selector;
    // The window action it fires ("win.<action>").
    std::string action;
};

class MainMenu {
  public:
    using Handler = std::function<void(std::string_view selector, const std::string& title)>;

    static const std::vector<MainMenuItem>& items();

    // Puts the menu into `window`'s title bar; the window keeps it (and the handler) while it lives.
    static void attach(GtkWindow* window, Handler handler);
    // The menu button attach() put into `window`; null when none.
    static GtkWidget* button(GtkWindow* window);
};

}  // namespace tavit::app::window
