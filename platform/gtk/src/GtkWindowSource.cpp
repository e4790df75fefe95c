/*
 * Reads the running GTK windows and widgets into view::Window and view::View records, and acts on
 * the widgets behind them. windows() hands each toplevel to read_window(), which reads the
 * window's content through the recursive read_view_tree(). Each record takes its own reference to
 * its GTK object as its native handle. A window's hash is its address, which is how
 * toplevel_with_hash() gets from a record back to the window.
 */
#include "tavit/gtk/GtkWindowSource.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "WidgetView.h"
#include "tavit/gtk/GObjectOwners.h"

namespace tavit::platform::gtk {

namespace {

std::shared_ptr<void> reference(gpointer object) {
    return share(GObjectRef<GObject>::retain(G_OBJECT(object)));
}

// The toplevel window at `position`, with the reference the list hands out.
GObjectRef<GtkWindow> toplevel_at(GListModel* toplevels, guint position) {
    return GObjectRef<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(toplevels, position)));
}

// Lists what a widget counts as besides className, from the most specific to the most general: the
// generic stack or split kind, the GType ancestry up to GtkWidget, then the plain view kind. A
// GtkBox without a name of its own gives kStackViewClass, GtkWidget, kViewClass; its own type
// equals className and is left out.
std::vector<std::string> kindsOf(GtkWidget* widget, const std::string& className) {
    std::vector<std::string> kinds;
    if (GTK_IS_BOX(widget)) {
        kinds.emplace_back(view::kStackViewClass);
    } else if (GTK_IS_PANED(widget)) {
        kinds.emplace_back(view::kSplitViewClass);
    }
    for (GType type = G_OBJECT_TYPE(widget); type != 0; type = g_type_parent(type)) {
        const std::string name = g_type_name(type);
        if (name != className) {
            kinds.push_back(name);
        }
        if (type == GTK_TYPE_WIDGET) {
            break;
        }
    }
    kinds.emplace_back(view::kViewClass);
    return kinds;
}

}  // namespace

// gtk_init_check() reports a display that cannot be opened as false, where gtk_init() would end
// the process.
bool initialize_gtk() {
    return gtk_init_check();
}

int monitor_count() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return 0;
    }
    return static_cast<int>(g_list_model_get_n_items(gdk_display_get_monitors(display)));
}

void activate_application() {
    if (gdk_display_get_default() == nullptr) {
        return;
    }
    GListModel* toplevels = gtk_window_get_toplevels();
    // The visible windows are collected with references first, so presenting one cannot upset the
    // walk over the live list.
    std::vector<GObjectRef<GtkWindow>> shown;
    const guint count = g_list_model_get_n_items(toplevels);
    for (guint i = 0; i < count; ++i) {
        auto window = toplevel_at(toplevels, i);
        if (gtk_widget_get_visible(GTK_WIDGET(window.get()))) {
            shown.push_back(std::move(window));
        }
    }
    // Presented back to front, so the first window of the list is presented last.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        gtk_window_present(it->get());
    }
}

std::vector<std::shared_ptr<view::Window>> GtkWindowSource::windows() {
    std::vector<std::shared_ptr<view::Window>> windows;
    GListModel* toplevels = gtk_window_get_toplevels();
    const guint count = g_list_model_get_n_items(toplevels);
    for (guint i = 0; i < count; ++i) {
        // The temporary reference lasts until read_window() returns; by then the record has taken
        // its own.
        windows.push_back(read_window(toplevel_at(toplevels, i).get()));
    }
    return windows;
}

// Finds the window by comparing addresses, without ever dereferencing the hash, so a stale one
// just gives null. The result is borrowed: a caller that keeps it needs a reference of its own.
GtkWindow* toplevel_with_hash(std::int64_t hash) {
    GtkWindow* found = nullptr;
    GListModel* toplevels = gtk_window_get_toplevels();
    const guint count = g_list_model_get_n_items(toplevels);
    for (guint i = 0; i < count && found == nullptr; ++i) {
        // The list keeps the window after the item's reference goes.
        const auto item = toplevel_at(toplevels, i);
        if (static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(item.get())) == hash) {
            found = item.get();
        }
    }
    return found;
}

std::shared_ptr<view::Window> read_window(GtkWindow* window) {
    auto record = std::make_shared<view::Window>();
    GtkWidget* widget = GTK_WIDGET(window);
    // Without a name set on the widget, GTK returns its type's name here.
    record->class_name = gtk_widget_get_name(widget);
    const char* title = gtk_window_get_title(window);
    record->title = title ? title : "";
    record->hash = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(window));
    record->is_key = gtk_window_is_active(window);
    // The origin stays at 0, 0: only the size is read from the window.
    record->frame = {0, 0, static_cast<double>(gtk_widget_get_width(widget)),
                     static_cast<double>(gtk_widget_get_height(widget))};
    if (GtkWidget* child = gtk_window_get_child(window)) {
        record->content_view = read_view_tree(child);
        record->content_view->set_window(record);
    }
    record->native = reference(window);
    return record;
}

std::shared_ptr<view::View> read_view_tree(GtkWidget* widget) {
    const std::string className = gtk_widget_get_name(widget);
    auto node = std::make_shared<WidgetView>(widget, className, kindsOf(widget, className));
    double x = 0;
    double y = 0;
    // The frame's origin is the widget's top left corner in its parent's coordinates; a widget
    // without a parent keeps 0, 0.
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_widget_translate_coordinates(widget, parent, 0, 0, &x, &y);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    node->set_frame({x, y, static_cast<double>(gtk_widget_get_width(widget)),
                     static_cast<double>(gtk_widget_get_height(widget))});
    // An id from a builder file wins over the one the renderer gave the widget.
    if (const char* identifier = gtk_buildable_get_buildable_id(GTK_BUILDABLE(widget))) {
        node->set_identifier(identifier);
    } else if (const char* rendered = rendered_identifier(widget)) {
        node->set_identifier(rendered);
    }
    node->set_native(reference(widget));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        node->add_subview(read_view_tree(child));
    }
    return node;
}

// Null for a view that is not a WidgetView, that is, one with no widget behind it here.
GtkWidget* widget_of(const view::View& view) {
    const auto* widgetView = dynamic_cast<const WidgetView*>(&view);
    return widgetView ? widgetView->widget() : nullptr;
}

bool WidgetView::become_first_responder() {
    GtkRoot* root = gtk_widget_get_root(widget_);
    // A widget outside any window has no focus to take.
    if (root == nullptr || !GTK_IS_WINDOW(root)) {
        return false;
    }
    gtk_window_set_focus(GTK_WINDOW(root), widget_);
    return true;
}

// Wraps a single widget: unlike read_view_tree(), it reads no frame, identifier or children, and
// it takes its reference by sinking, which suits a new widget whose reference is still floating.
std::shared_ptr<view::View> view_of_widget(GtkWidget* widget, const std::string& class_name) {
    auto node = std::make_shared<WidgetView>(widget, class_name, kindsOf(widget, class_name));
    node->set_native(share(GObjectRef<GtkWidget>::sink(widget)));
    return node;
}

}  // namespace tavit::platform::gtk
