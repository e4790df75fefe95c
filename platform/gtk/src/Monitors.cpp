/*
 * Counts the monitors of the default display, giving 0 when no display is open.
 */
#include "tavit/gtk/Monitors.h"

#include <gtk/gtk.h>

namespace tavit::platform::gtk {

int monitor_count() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return 0;
    }
    return static_cast<int>(g_list_model_get_n_items(gdk_display_get_monitors(display)));
}

}  // namespace tavit::platform::gtk
