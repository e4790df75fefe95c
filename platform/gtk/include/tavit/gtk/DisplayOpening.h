// Why the toolkit's display could not be opened. The toolkit itself only tells whether it opened one; what
// it and the display's client library say on the way (an X server's refusal) they write to the standard
// error, with no line break after it, where it can end up ahead of the caller's own line. The opening keeps
// what is written then, and a failure's reason holds it, with what a connection of its own to the named
// display finds.
#pragma once

#include <string>
#include <string_view>

#include "tavit/result/Result.h"

namespace tavit::platform::gtk {

// Why no display could be opened: one or two sentences that name the display and say what its server or
// the toolkit said, for example
//   The X server at DISPLAY ":3" refused the connection: "Authorization required, but no authorization
//   protocol specified".
struct DisplayError {
    std::string reason;
};

using DisplayResult = Result<void, DisplayError>;

// Initialises GTK for this process on the calling thread, as `initialize_gtk` does, and says why when no
// display opened. What the toolkit writes to the standard error meanwhile is written there after it when
// the display opened, and is part of the error's reason when it did not: for a program's own start, before
// its other threads write there, never for a library in another program's process (which calls
// `initialize_gtk`). Safe to call again.
DisplayResult initialize_gtk_with_reason();

// Why the display the environment names (DISPLAY, WAYLAND_DISPLAY) cannot be opened, found by a
// connection of its own to it; `said` is what the toolkit wrote while it failed to open it.
std::string display_failure_reason(std::string_view said);

}  // namespace tavit::platform::gtk
