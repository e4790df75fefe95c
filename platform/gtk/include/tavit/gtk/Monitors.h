// The screens attached, as the display server reports them. On the thread that runs GTK.
#pragma once

namespace tavit::platform::gtk {

// The monitors of the default display; 0 without a display.
int monitor_count();

}  // namespace tavit::platform::gtk
