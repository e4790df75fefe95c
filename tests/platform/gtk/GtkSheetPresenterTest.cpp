#include "tavit/gtk/GtkSheetPresenter.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <thread>

#include "DisplayTest.h"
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

    // A new sheet in place of a shown one ends the shown one first.
    sheets->present(content(), [&] { ++ended; });
    sheets->present(content(), [&] { ended += 10; });
    EXPECT_EQ(ended, 2);

    // The parent goes: so does its sheet, heard once.
    gtk_window_destroy(parent);
    settleSheets();
    EXPECT_EQ(ended, 12);
    EXPECT_EQ(sheets->sheet_window(), nullptr);
    sheets->dismiss();
    EXPECT_EQ(ended, 12);

    // Presented without a parent, it shows on its own; the presenter's end takes it silently.
    sheets->present(content(), [&] { ++ended; });
    EXPECT_EQ(gtk_window_get_transient_for(sheets->sheet_window()), nullptr);
    sheets.reset();
    EXPECT_EQ(ended, 12);
}

}  // namespace
}  // namespace tavit::platform::gtk
