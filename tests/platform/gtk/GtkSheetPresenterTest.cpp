#include "tavit/gtk/GtkSheetPresenter.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <thread>

#include "DisplayTest.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/view/Controls.h"

namespace tavit::platform::gtk {
namespace {

void settleSheets() {
    for (int i = 0; i < 20; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::shared_ptr<view::View> content() {
    auto text = std::make_shared<view::TextView>("details", view::Font::system(13), view::Color{});
    text->set_fixed_size({120, 40});
    return text;
}

// Activates the shortcut `window` has for the key `keyval` without modifiers, as a press of the key with the
// focus in the window does; false when it has none.
bool pressShortcut(GtkWindow* window, guint keyval) {
    const auto controllers =
        GObjectRef<GListModel>::adopt(gtk_widget_observe_controllers(GTK_WIDGET(window)));
    for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
        const auto controller =
            GObjectRef<GObject>::adopt(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
        if (!GTK_IS_SHORTCUT_CONTROLLER(controller.get())) {
            continue;
        }
        GListModel* shortcuts = G_LIST_MODEL(controller.get());
        for (guint j = 0; j < g_list_model_get_n_items(shortcuts); ++j) {
            const auto shortcut =
                GObjectRef<GtkShortcut>::adopt(GTK_SHORTCUT(g_list_model_get_item(shortcuts, j)));
            GtkShortcutTrigger* trigger = gtk_shortcut_get_trigger(shortcut.get());
            if (GTK_IS_KEYVAL_TRIGGER(trigger) &&
                gtk_keyval_trigger_get_keyval(GTK_KEYVAL_TRIGGER(trigger)) == keyval &&
                gtk_keyval_trigger_get_modifiers(GTK_KEYVAL_TRIGGER(trigger)) == 0) {
                return gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut.get()),
                                                    GTK_SHORTCUT_ACTION_EXCLUSIVE, GTK_WIDGET(window),
                                                    nullptr);
            }
        }
    }
    return false;
}

TEST(GtkSheetPresenter, ASheetEndsOnceWhicheverWayItClosesAndGoesWithItsWindow) {
    TAVIT_REQUIRE_DISPLAY();
    GtkWindow* parent = GTK_WINDOW(gtk_window_new());
    gtk_window_present(parent);
    auto sheets = std::make_unique<GtkSheetPresenter>(parent);
    int ended = 0;

    // Closed by the platform, as a window manager's close does.
    sheets->present(content(), [&] { ++ended; });
    GtkWindow* sheet = sheets->sheet_window();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(sheet), parent);
    EXPECT_TRUE(gtk_window_get_modal(sheet));
    EXPECT_FALSE(gtk_window_get_decorated(sheet));
    settleSheets();
    gtk_window_close(sheet);
    settleSheets();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(sheets->presented(), nullptr);

    // Escape ends it the same way.
    sheets->present(content(), [&] { ++ended; });
    settleSheets();
    EXPECT_TRUE(pressShortcut(sheets->sheet_window(), GDK_KEY_Escape));
    settleSheets();
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(sheets->presented(), nullptr);

    // A new sheet in place of a shown one ends the shown one first.
    sheets->present(content(), [&] { ++ended; });
    sheets->present(content(), [&] { ended += 10; });
    EXPECT_EQ(ended, 3);

    // The parent goes: so does its sheet, heard once.
    gtk_window_destroy(parent);
    settleSheets();
    EXPECT_EQ(ended, 13);
    EXPECT_EQ(sheets->sheet_window(), nullptr);
    sheets->dismiss();
    EXPECT_EQ(ended, 13);

    // Presented without a parent, it shows on its own; the presenter's end takes it silently.
    sheets->present(content(), [&] { ++ended; });
    EXPECT_EQ(gtk_window_get_transient_for(sheets->sheet_window()), nullptr);
    sheets.reset();
    EXPECT_EQ(ended, 13);
}

}  // namespace
}  // namespace tavit::platform::gtk
