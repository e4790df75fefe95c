/*
 * Shows GTK's native file choosers for opening and saving, and turns each chooser's "response"
 * into one call of the caller's completion. Both run() methods pick a parent window, set up the
 * chooser, connect a handler that owns the completion, store chooser and connection in the panel's
 * OpenDialogs, and only then show it. run() returns at once; the answer comes later from the main
 * loop. The handler passes on local paths, or nullopt when the user did not accept, and then has
 * OpenDialogs forget the chooser. If the panel goes first, OpenDialogs disconnects the handlers
 * and destroys the choosers, so those completions are never called.
 */
#include "tavit/webkitgtk/GtkFilePanels.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <utility>

#include "tavit/gtk/GObjectOwners.h"
#include "tavit/view/View.h"
#include "tavit/webview/WebView.h"

// The native chooser is the one GTK 4.8 offers; later releases keep it, deprecated.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tavit::platform::webkitgtk {

namespace {

// The window the user is working in, if any.
GtkWindow* active_window() {
    // GTK owns this list, so no reference is adopted here, whereas g_list_model_get_item() hands
    // out a new reference for each item.
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        // The list keeps the window after the item's reference goes.
        const auto item = gtk::GObjectRef<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
        if (gtk_window_is_active(item.get())) {
            return item.get();
        }
    }
    return nullptr;
}

// The window that shows the web view that asks for a panel (or the engine's view it wraps); null when
// there is none.
GtkWindow* window_of(webview::WebView* requester) {
    // Holding the shared pointer keeps the view alive while its native handle is used below.
    const std::shared_ptr<view::View> shown = requester != nullptr ? requester->view() : nullptr;
    void* native = shown ? shown->native_handle() : nullptr;
    if (native == nullptr || !GTK_IS_WIDGET(native)) {
        return nullptr;
    }
    // A widget that is in no window has no root, and a root need not be a GtkWindow, so both are
    // checked before the cast.
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(native));
    return root != nullptr && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

// The local paths of the chosen files. A file without one, such as some remote locations, is
// skipped, so three chosen files can give two paths, or an accepted choice an empty list.
std::vector<std::filesystem::path> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::filesystem::path> paths;
    const auto files = gtk::GObjectRef<GListModel>::adopt(gtk_file_chooser_get_files(chooser));
    for (guint i = 0; i < g_list_model_get_n_items(files.get()); ++i) {
        const auto file = gtk::GObjectRef<GFile>::adopt(G_FILE(g_list_model_get_item(files.get(), i)));
        if (const gtk::StringPtr path{g_file_get_path(file.get())}) {
            paths.emplace_back(path.get());
        }
    }
    return paths;
}

// What a "response" handler needs, owned by its signal connection. `owner` is a plain pointer to
// the panel's own OpenDialogs; it stays at one address because OpenDialogs can be neither copied
// nor moved, and so neither can the panel.
template <class Completion>
struct PanelState {
    Completion completion;
    OpenDialogs* owner;
};

}  // namespace

OpenDialogs::~OpenDialogs() {
    for (auto& [dialog, open] : dialogs_) {
        // Disconnecting frees the handler's state with its completion, unanswered.
        open.response.disconnect();
        // Destroying hides the chooser but releases no reference; the panel's reference goes with
        // the map afterwards.
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
    }
}

void OpenDialogs::add(gtk::GObjectRef<GtkFileChooserNative> dialog, gtk::SignalConnection response) {
    // Read before the move below, which empties `dialog`.
    GtkFileChooserNative* key = dialog.get();
    dialogs_[key] = Open{std::move(dialog), std::move(response)};
}

void OpenDialogs::answered(GtkFileChooserNative* dialog) {
    // Called from the dialog's own "response" handler: the emission holds the handler until it returns.
    dialogs_.erase(dialog);
}

void GtkOpenPanel::run(const webview::OpenPanelRequest& request,
                       std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion) {
    GtkWindow* parent = nullptr;
    // Without the sheet request the parent stays null, and the chooser is then neither transient
    // nor modal.
    if (request.as_sheet_when_possible) {
        parent = window_of(request.requester);
        if (parent == nullptr) {
            parent = active_window();
        }
    }
    auto owned = gtk::GObjectRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
        nullptr, parent,
        request.can_choose_directories ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr));
    // Still needed to show the chooser after `owned` has moved into open_.
    GtkFileChooserNative* panel = owned.get();
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), parent != nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(panel), request.allows_multiple_selection);
    if (request.images_only) {
        const auto images = gtk::GObjectRef<GtkFileFilter>::adopt(gtk_file_filter_new());
        gtk_file_filter_add_pixbuf_formats(images.get());
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(panel), images.get());
    }
    using State = PanelState<std::function<void(std::optional<std::vector<std::filesystem::path>>)>>;
    auto response = gtk::SignalConnection::connect(
        panel, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
            auto* state = &gtk::HandedData<State>::of(data);
            auto done = std::move(state->completion);
            // A moved-from std::function has an unspecified value, so it is cleared: a further
            // response would find no completion to call.
            state->completion = nullptr;
            OpenDialogs* owner = state->owner;
            if (done) {
                // Any response but accept, such as cancelling or closing, gives nullopt. That
                // differs from an empty list, which means accepted but without a local path.
                done(response == GTK_RESPONSE_ACCEPT ? std::optional(chosen_paths(GTK_FILE_CHOOSER(dialog)))
                                                     : std::nullopt);
            }
            owner->answered(GTK_FILE_CHOOSER_NATIVE(dialog));
        }),
        std::make_unique<State>(State{std::move(completion), &open_}));
    // GTK does not keep a native chooser alive by itself, so without this entry it would go when
    // run() returns. It is added before showing, so that a response finds it there.
    open_.add(std::move(owned), std::move(response));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel));
}

void GtkSavePanel::run(const webview::SavePanelRequest& request,
                       std::function<void(std::optional<std::filesystem::path>)> completion) {
    // Its own window, not modal, but kept above the window of the web view that asks: over a slide show in
    // full screen it would otherwise open behind it. Without one, modal for the application's window.
    GtkWindow* parent = window_of(request.requester);
    // Stays false when the web view's window is the parent. Only a window from `modal_for` makes
    // the panel modal; when that gives null, the panel has no parent and blocks nothing.
    bool modal = false;
    if (parent == nullptr && placement_.modal_for) {
        parent = placement_.modal_for();
        modal = parent != nullptr;
    }
    auto owned = gtk::GObjectRef<GtkFileChooserNative>::adopt(
        gtk_file_chooser_native_new(request.title ? request.title->c_str() : nullptr, parent,
                                    GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
    GtkFileChooserNative* panel = owned.get();
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), modal);
    if (!placement_.folder.empty()) {
        std::error_code error;
        // The overload with an error code does not throw: a missing or unreadable folder counts as
        // no directory, and the home folder is taken.
        const std::filesystem::path folder =
            std::filesystem::is_directory(placement_.folder, error) ? placement_.folder : g_get_home_dir();
        const auto file = gtk::GObjectRef<GFile>::adopt(g_file_new_for_path(folder.c_str()));
        // A folder the chooser cannot show leaves it at its own choice.
        GError* refused = nullptr;
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(panel), file.get(), &refused);
        const gtk::ErrorPtr ignored(refused);
    }
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(panel), request.can_create_directories);
    // Only a proposal that the user can change; no file of that name needs to exist.
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(panel), request.suggested_filename.c_str());
    if (request.allowed_mime_type) {
        // Only a type the system knows is a restriction the user can make sense of.
        if (const gtk::StringPtr type{g_content_type_from_mime_type(request.allowed_mime_type->c_str())}) {
            const auto filter = gtk::GObjectRef<GtkFileFilter>::adopt(gtk_file_filter_new());
            gtk_file_filter_add_mime_type(filter.get(), request.allowed_mime_type->c_str());
            gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(panel), filter.get());
        }
    }
    using State = PanelState<std::function<void(std::optional<std::filesystem::path>)>>;
    auto response = gtk::SignalConnection::connect(
        panel, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
            auto* state = &gtk::HandedData<State>::of(data);
            auto done = std::move(state->completion);
            state->completion = nullptr;
            // Stays empty on cancel, and also when the accepted file has no local path, so the
            // caller gets nullopt in both cases.
            std::optional<std::filesystem::path> destination;
            if (response == GTK_RESPONSE_ACCEPT) {
                if (const auto file =
                        gtk::GObjectRef<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)))) {
                    if (const gtk::StringPtr path{g_file_get_path(file.get())}) {
                        destination = path.get();
                    }
                }
            }
            OpenDialogs* owner = state->owner;
            if (done) {
                done(std::move(destination));
            }
            owner->answered(GTK_FILE_CHOOSER_NATIVE(dialog));
        }),
        std::make_unique<State>(State{std::move(completion), &open_}));
    // Keeps the chooser and its handler alive past the end of run(), as for the open panel.
    open_.add(std::move(owned), std::move(response));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel));
}

}  // namespace tavit::platform::webkitgtk

G_GNUC_END_IGNORE_DEPRECATIONS
