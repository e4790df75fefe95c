/*
 * Closes the modal windows above a marked window when the user asks to close that window.
 * close_modals_first() marks the window and, on its first call, installs one emission hook that
 * serves all marked windows. The hook picks out delete events, closes the modals found by
 * modals_over(), and lets the event go on to the toolkit.
 */
#include "tavit/gtk/ModalClosing.h"

#include <gtk/gtk.h>

#include <vector>

#include "tavit/gtk/GObjectOwners.h"

namespace tavit::platform::gtk {

namespace {

constexpr const char* kClosesModalsKey = "tavit-closes-modals-first";

// Follows the transient-for chain upwards, so indirect modals count too: with C over B over A,
// is_over(C, A) passes B and then meets A. A window is not over itself.
bool is_over(GtkWindow* candidate, GtkWindow* window) {
    for (GtkWindow* parent = gtk_window_get_transient_for(candidate); parent != nullptr;
         parent = gtk_window_get_transient_for(parent)) {
        if (parent == window) {
            return true;
        }
    }
    return false;
}

// The modal windows shown over `window`, each held while they are closed.
std::vector<GObjectRef<GtkWindow>> modals_over(GtkWindow* window) {
    std::vector<GObjectRef<GtkWindow>> found;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto candidate = GObjectRef<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
        if (gtk_window_get_modal(candidate.get()) && gtk_widget_get_visible(GTK_WIDGET(candidate.get())) &&
            is_over(candidate.get(), window)) {
            found.push_back(std::move(candidate));
        }
    }
    return found;
}

// Heard for every event of every surface before the toolkit handles it (an emission hook runs ahead of the
// handlers, the toolkit's among them).
gboolean before_surface_event(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    // The values are the signal's instance, then its event.
    if (count < 2) {
        return TRUE;
    }
    auto* event = static_cast<GdkEvent*>(g_value_peek_pointer(&values[1]));
    if (event == nullptr || gdk_event_get_event_type(event) != GDK_DELETE) {
        return TRUE;
    }
    GtkNative* native = gtk_native_get_for_surface(gdk_event_get_surface(event));
    // Surfaces such as popovers are no windows, and unmarked windows keep the toolkit's usual
    // behaviour.
    if (native == nullptr || !GTK_IS_WINDOW(native) ||
        g_object_get_data(G_OBJECT(native), kClosesModalsKey) == nullptr) {
        return TRUE;
    }
    for (const auto& modal : modals_over(GTK_WINDOW(native))) {
        gtk_window_close(modal.get());
    }
    // Kept for the next event.
    return TRUE;
}

}  // namespace

void close_modals_first(GtkWindow* window) {
    // A static's initializer runs once, so further calls add no second hook.
    static const gulong hook = [] {
        // The signal exists only once the class is initialized; before that the lookup could
        // return 0.
        const auto type = g_type_class_ref(GDK_TYPE_SURFACE);
        const guint signal = g_signal_lookup("event", GDK_TYPE_SURFACE);
        const gulong added = g_signal_add_emission_hook(signal, 0, before_surface_event, nullptr, nullptr);
        g_type_class_unref(type);
        return added;
    }();
    (void)hook;
    g_object_set_data(G_OBJECT(window), kClosesModalsKey, GINT_TO_POINTER(1));
}

}  // namespace tavit::platform::gtk
