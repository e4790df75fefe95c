#include "tavit/gtk/GtkWindowSource.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "WidgetView.h"

namespace tavit::platform::gtk {

namespace {

// The identifier of a widget rendered from a described view, which reads back as the view's.
constexpr const char* kIdentifierKey = "tavit-view-identifier";

std::shared_ptr<void> reference(gpointer object) {
    return std::shared_ptr<void>(g_object_ref(object), g_object_unref);
}

// The widget that shows `view`: its own for a view of this backend, else the one made for it when it was
// first shown (a described view keeps it, so that showing it again shows the same widget and its state).
GtkWidget* shown_widget(const view::View& view) {
    if (GtkWidget* widget = widget_of(view)) {
        return widget;
    }
    return static_cast<GtkWidget*>(view.native_handle());
}

}  // namespace

void remove_from_parent(GtkWidget* child) {
    GtkWidget* parent = gtk_widget_get_parent(child);
    if (parent == nullptr) {
        return;
    }
    if (GTK_IS_WINDOW(parent)) {
        gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    } else if (GTK_IS_OVERLAY(parent) && gtk_overlay_get_child(GTK_OVERLAY(parent)) != child) {
        gtk_overlay_remove_overlay(GTK_OVERLAY(parent), child);
    } else if (GTK_IS_OVERLAY(parent)) {
        gtk_overlay_set_child(GTK_OVERLAY(parent), nullptr);
    } else if (GTK_IS_BOX(parent)) {
        gtk_box_remove(GTK_BOX(parent), child);
    } else if (GTK_IS_PANED(parent) && gtk_paned_get_end_child(GTK_PANED(parent)) == child) {
        gtk_paned_set_end_child(GTK_PANED(parent), nullptr);
    } else if (GTK_IS_PANED(parent)) {
        gtk_paned_set_start_child(GTK_PANED(parent), nullptr);
    } else if (GTK_IS_ASPECT_FRAME(parent)) {
        gtk_aspect_frame_set_child(GTK_ASPECT_FRAME(parent), nullptr);
    } else {
        gtk_widget_unparent(child);
    }
}

bool WidgetView::become_first_responder() {
    GtkRoot* root = gtk_widget_get_root(widget_);
    if (root == nullptr || !GTK_IS_WINDOW(root)) {
        return false;
    }
    gtk_window_set_focus(GTK_WINDOW(root), widget_);
    return true;
}

void WidgetView::did_add_subview(view::View& subview) {
    GtkWidget* child = render_view(subview);
    // Reading a tree adds each widget's children, which are in place already.
    if (child == nullptr || gtk_widget_get_parent(child) == widget_) {
        return;
    }
    remove_from_parent(child);
    // Views added to a view of the toolkit lie over what it draws and fill it, as the four edge
    // constraints that callers activate ask; boxes and panes place them as their kind does.
    if (GTK_IS_OVERLAY(widget_)) {
        gtk_overlay_add_overlay(GTK_OVERLAY(widget_), child);
    } else if (GTK_IS_BOX(widget_)) {
        gtk_box_append(GTK_BOX(widget_), child);
    } else if (GTK_IS_PANED(widget_)) {
        gtk_paned_set_end_child(GTK_PANED(widget_), child);
    } else if (gtk_widget_get_layout_manager(widget_) != nullptr) {
        gtk_widget_set_parent(child, widget_);
    }
}

void WidgetView::will_remove_subview(view::View& subview) {
    GtkWidget* child = shown_widget(subview);
    if (child != nullptr && gtk_widget_get_parent(child) == widget_) {
        remove_from_parent(child);
    }
}

namespace {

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

bool initialize_gtk() {
    return gtk_init_check();
}

std::vector<std::shared_ptr<view::Window>> GtkWindowSource::windows() {
    std::vector<std::shared_ptr<view::Window>> windows;
    GListModel* toplevels = gtk_window_get_toplevels();
    const guint count = g_list_model_get_n_items(toplevels);
    for (guint i = 0; i < count; ++i) {
        gpointer item = g_list_model_get_item(toplevels, i);
        windows.push_back(read_window(GTK_WINDOW(item)));
        g_object_unref(item);
    }
    return windows;
}

std::shared_ptr<view::Window> read_window(GtkWindow* window) {
    auto record = std::make_shared<view::Window>();
    GtkWidget* widget = GTK_WIDGET(window);
    record->class_name = gtk_widget_get_name(widget);
    const char* title = gtk_window_get_title(window);
    record->title = title ? title : "";
    record->hash = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(window));
    record->is_key = gtk_window_is_active(window);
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
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_widget_translate_coordinates(widget, parent, 0, 0, &x, &y);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    node->set_frame({x, y, static_cast<double>(gtk_widget_get_width(widget)),
                     static_cast<double>(gtk_widget_get_height(widget))});
    if (const char* identifier = gtk_buildable_get_buildable_id(GTK_BUILDABLE(widget))) {
        node->set_identifier(identifier);
    } else if (const auto* rendered =
                   static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kIdentifierKey))) {
        node->set_identifier(rendered);
    }
    node->set_native(reference(widget));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        node->add_subview(read_view_tree(child));
    }
    return node;
}

GtkWidget* widget_of(const view::View& view) {
    const auto* widgetView = dynamic_cast<const WidgetView*>(&view);
    return widgetView ? widgetView->widget() : nullptr;
}

std::shared_ptr<view::View> view_of_widget(GtkWidget* widget, const std::string& class_name) {
    auto node = std::make_shared<WidgetView>(widget, class_name, kindsOf(widget, class_name));
    node->set_native(reference(widget));
    return node;
}

GtkWidget* render_view(view::View& view) {
    if (GtkWidget* shown = shown_widget(view)) {
        return shown;
    }
    GtkWidget* widget = nullptr;
    if (const auto& ratio = view.aspect_ratio()) {
        widget = gtk_aspect_frame_new(0.5F, 0.5F, static_cast<float>(*ratio), FALSE);
        if (!view.subviews().empty()) {
            GtkWidget* child = render_view(*view.subviews().front());
            remove_from_parent(child);
            gtk_aspect_frame_set_child(GTK_ASPECT_FRAME(widget), child);
        }
    } else {
        widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        for (const auto& subview : view.subviews()) {
            GtkWidget* child = render_view(*subview);
            remove_from_parent(child);
            gtk_widget_set_hexpand(child, TRUE);
            gtk_widget_set_vexpand(child, TRUE);
            gtk_box_append(GTK_BOX(widget), child);
        }
    }
    gtk_widget_set_name(widget, view.class_name().c_str());
    if (!view.identifier().empty()) {
        g_object_set_data_full(G_OBJECT(widget), kIdentifierKey, g_strdup(view.identifier().c_str()), g_free);
    }
    view.set_native(std::shared_ptr<void>(g_object_ref_sink(widget), g_object_unref));
    return widget;
}

}  // namespace tavit::platform::gtk
