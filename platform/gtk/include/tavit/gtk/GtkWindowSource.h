// The application's GTK windows as the toolkit-neutral tree. A widget's class name is its widget name
// (gtk_widget_set_name; the type name when none is set); its kinds are its GType ancestry and the
// platform kinds its type stands for: a GtkBox is a stack view, a GtkPaned a split view, every widget a
// view. Each node keeps its widget alive, so a caller can put its own widgets into a found view.
//
// GTK runs on the thread that owns the default GLib main context, the same loop the main executor
// (GlibMainExecutor) posts to; everything here is called on that thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavit/view/View.h"
#include "tavit/view/WindowSource.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace tavit::platform::gtk {

// Initialises GTK for this process on the calling thread; false when no display can be opened. Safe to
// call again.
bool initialize_gtk();

// The monitors attached to the default display, the one that shows PowerPoint's slide show included; 0
// without a display.
int monitor_count();

// The toplevel window whose hash (view::Window::hash) is `hash`, when it is still there; null otherwise.
GtkWindow* toplevel_with_hash(std::int64_t hash);

// Brings the application to the front: its shown windows are raised, the first one made (the
// application's main window) last, so that it ends on top with the focus. Nothing without a display.
void activate_application();

class GtkWindowSource final : public view::WindowSource {
  public:
    // GTK's toplevel windows, in the order they were made.
    std::vector<std::shared_ptr<view::Window>> windows() override;
};

// `window` and its widgets as they are now.
std::shared_ptr<view::Window> read_window(GtkWindow* window);
// `widget` and its children, in order.
std::shared_ptr<view::View> read_view_tree(GtkWidget* widget);

// The widget a view of this backend stands for; null for any other view.
GtkWidget* widget_of(const view::View& view);

// A view of this backend for `widget` alone (its children are not read; a floating widget is sunk and kept
// by the view): how a widget made elsewhere, a web view's, joins a described tree (ViewRenderer.h), which
// shows this very widget wherever it places the view.
std::shared_ptr<view::View> view_of_widget(GtkWidget* widget, const std::string& class_name);

}  // namespace tavit::platform::gtk
