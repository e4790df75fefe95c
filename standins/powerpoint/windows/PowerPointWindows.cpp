/*
 * Builds GTK window trees in which each widget's name holds a view or window class name, so that
 * code walking a tree can find a part by that name. Small helpers create and name the widgets, and
 * three factories assemble them into a document, a slide show and a presenter window. Each factory
 * hands its finished toplevel to a StandInWindow, which destroys it at the end of its life. GTK
 * must be initialised before a factory runs.
 */
#include "tavit/standins/powerpoint/PowerPointWindows.h"

#include <gtk/gtk.h>

namespace tavit::standins::powerpoint {

namespace {

// Returns the widget it was given, so a creation call can be named and nested straight into the
// call that adds it to a parent.
GtkWidget* Named(GtkWidget* widget, const char* name) {
    gtk_widget_set_name(widget, name);
    return widget;
}

GtkWidget* Box(GtkOrientation orientation, const char* name) {
    return Named(gtk_box_new(orientation, 0), name);
}

// A surface that stands for what PowerPoint draws itself (slides, the mirror).
GtkWidget* Surface(const char* name, int width, int height) {
    GtkWidget* area = Named(gtk_drawing_area_new(), name);
    // The request is a minimum size; a drawing area has no content to take a size from.
    gtk_widget_set_size_request(area, width, height);
    gtk_widget_set_hexpand(area, TRUE);
    gtk_widget_set_vexpand(area, TRUE);
    return area;
}

// A view PowerPoint draws into that also holds the views the add-in lays over it, as an NSView does: an
// overlay over the drawn surface. It takes the keyboard, as the slide show steers by keys.
GtkWidget* DrawnView(const char* name, int width, int height) {
    GtkWidget* view = Named(gtk_overlay_new(), name);
    gtk_overlay_set_child(GTK_OVERLAY(view), Surface("PPTSlideSurface", width, height));
    // An overlay takes no keyboard focus by default, so without this key events could not be
    // directed to the view.
    gtk_widget_set_focusable(view, TRUE);
    return view;
}

GtkWindow* Window(const char* className, const std::string& title, int width, int height) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_widget_set_name(GTK_WIDGET(window), className);
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_default_size(window, width, height);
    return window;
}

}  // namespace

StandInWindow& StandInWindow::operator=(StandInWindow&& other) noexcept {
    // Without this check a self-move would destroy the window and then keep a pointer to it.
    if (this != &other) {
        if (window_) {
            gtk_window_destroy(window_);
        }
        window_ = other.window_;
        // Leaves one owner, so the source's destructor does not destroy the window a second time.
        other.window_ = nullptr;
    }
    return *this;
}

StandInWindow::~StandInWindow() {
    if (window_) {
        gtk_window_destroy(window_);
    }
}

StandInWindow MakeDocumentWindow(const std::string& title) {
    GtkWindow* window = Window("CUIDocumentShellWindow", title, 1280, 800);
    GtkWidget* content = Box(GTK_ORIENTATION_VERTICAL, "NSStackView");
    gtk_box_append(GTK_BOX(content),
                   Named(gtk_label_new("Home  Insert  Design  Slide Show  Tavit"), "PPTRibbonView"));
    // Of the 1280 default width the slide surface asks for 960, which leaves 320 for the handle
    // and an end pane.
    GtkWidget* split = Named(gtk_paned_new(GTK_ORIENTATION_HORIZONTAL), "NSSplitView");
    // The end pane stays free: it is where a task pane (the add-in's sidebar) is put.
    gtk_paned_set_start_child(GTK_PANED(split), Surface("PPTSlideEditorView", 960, 720));
    gtk_box_append(GTK_BOX(content), split);
    gtk_window_set_child(window, content);
    return StandInWindow(window);
}

StandInWindow MakeSlideShowWindow(const std::string& caption) {
    GtkWindow* window = Window("PPTShowWindow", caption, 1280, 720);
    GtkWidget* content = Named(gtk_overlay_new(), "NSView");
    gtk_overlay_set_child(GTK_OVERLAY(content), DrawnView("PPTSlideShowView", 1280, 720));
    gtk_window_set_child(window, content);
    return StandInWindow(window);
}

StandInWindow MakePresenterWindow(const std::string& title) {
    GtkWindow* window = Window("PPFloatingWindow", title, 1280, 800);
    GtkWidget* content = Box(GTK_ORIENTATION_VERTICAL, "NSStackView");
    GtkWidget* row = Box(GTK_ORIENTATION_HORIZONTAL, "NSStackView");
    GtkWidget* mirror = Named(gtk_overlay_new(), "NSView");
    gtk_overlay_set_child(GTK_OVERLAY(mirror), DrawnView("PPTPresenterMirrorView", 800, 450));
    gtk_box_append(GTK_BOX(row), mirror);
    GtkWidget* inner = Box(GTK_ORIENTATION_VERTICAL, "NSStackView");
    gtk_box_append(GTK_BOX(inner), Named(gtk_label_new("Next slide"), "PPTNextSlideView"));
    gtk_box_append(GTK_BOX(inner), Named(gtk_label_new("Notes"), "PPTNotesView"));
    // Expansion carries up from the drawn surface to the mirror, while the labels do not expand,
    // so spare width goes to the mirror.
    gtk_box_append(GTK_BOX(row), inner);
    gtk_box_append(GTK_BOX(content), row);
    GtkWidget* toolbar = Box(GTK_ORIENTATION_HORIZONTAL, "PPTPresenterToolbar");
    gtk_box_append(GTK_BOX(toolbar), Named(gtk_label_new("00:00:00"), "PPTTimerView"));
    gtk_box_append(GTK_BOX(content), toolbar);
    gtk_window_set_child(window, content);
    return StandInWindow(window);
}

}  // namespace tavit::standins::powerpoint
