// The application's save panel: modal for the window it is given, and opening in its folder, or in the
// user's home folder when that folder is not there.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "../gtk/DisplayTest.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/testing/GlibWait.h"
#include "tavit/webkitgtk/GtkFilePanels.h"

namespace tavit::platform::webkitgtk {
namespace {

// The shown window titled `title`; null when there is none.
GtkWindow* shownWindow(const char* title) {
    // GTK owns this list, so it is not released here.
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        // g_list_model_get_item returns a new reference; adopting it releases it at the end of
        // each round.
        const auto window =
            gtk::GObjectRef<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
        // A window may have no title, and building a std::string from null is undefined.
        const char* shown = gtk_window_get_title(window.get());
        if (shown != nullptr && std::string(shown) == title &&
            gtk_widget_get_visible(GTK_WIDGET(window.get()))) {
            // The caller gets a borrowed pointer, valid while GTK still holds the toplevel, that
            // is, until the window is destroyed.
            return window.get();
        }
    }
    return nullptr;
}

// The chooser's folder as a local path. An empty string means there is no folder yet, or one
// without a local path, which lets the test poll until the folder is known.
std::string currentFolder(GtkWindow* chooser) {
    const auto folder =
        gtk::GObjectRef<GFile>::adopt(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
    const gtk::StringPtr path{folder ? g_file_get_path(folder.get()) : nullptr};
    return path ? path.get() : "";
}

TEST(GtkSavePanel, APanelIsModalForTheWindowItIsGivenAndOpensInItsFolderOrElseHome) {
    TAVIT_REQUIRE_DISPLAY();
    std::string pattern = (std::filesystem::temp_directory_path() / "tavit-save-panel-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path downloads = std::filesystem::path(pattern) / "Downloads";
    std::filesystem::create_directory(downloads);
    GtkWindow* parent = GTK_WINDOW(gtk_window_new());
    gtk_window_present(parent);

    // The second case names a folder that is never created, so it expects the home folder. The
    // titles differ so that each round finds its own panel.
    const struct {
        const char* title;
        std::filesystem::path folder;
        std::string opens;
    } cases[] = {{"Save into the folder", downloads, downloads.string()},
                 {"Save without the folder", downloads / "absent", g_get_home_dir()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Built anew for each case and destroyed at the end of the round, before the parent window
        // goes.
        GtkSavePanel panel({.modal_for = [parent] { return parent; }, .folder = c.folder});
        webview::SavePanelRequest request;
        request.title = c.title;
        request.suggested_filename = "logs.zip";
        // The completion ignores its answer, since the test looks at the open panel and never
        // picks a file.
        panel.run(request, [](std::optional<std::filesystem::path>) {});
        tavit::testing::waitUntilInMainContext([&] { return shownWindow(c.title) != nullptr; },
                                               "the panel to show");
        GtkWindow* shown = shownWindow(c.title);
        // Transient for the parent ties the panel to that window; the modal flag is separate, so
        // both are checked.
        EXPECT_EQ(gtk_window_get_transient_for(shown), parent);
        EXPECT_TRUE(gtk_window_get_modal(shown));
        // The chooser reads its folder in the background.
        tavit::testing::waitUntilInMainContext([&] { return !currentFolder(shown).empty(); },
                                               "the panel to read its folder");
        EXPECT_EQ(currentFolder(shown), c.opens);
    }
    gtk_window_destroy(parent);
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace tavit::platform::webkitgtk
