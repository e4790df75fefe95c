// The window manager's close of a window that has a modal window over it (a sheet, a save panel).
//
// While a modal window is up, the toolkit drops every close the window manager asks of the other windows of
// its group: the window's own close handler never runs. A window given to close_modals_first() hears it
// all the same: the modal windows over it (transient for it, directly or through another) are closed first,
// as their own close does (Escape, the window manager's close: a sheet is dismissed, a panel cancelled),
// and the window's close then runs as with nothing open.
//
// Main thread only, after GTK is initialised.
#pragma once

typedef struct _GtkWindow GtkWindow;

namespace tavit::platform::gtk {

void close_modals_first(GtkWindow* window);

}  // namespace tavit::platform::gtk
