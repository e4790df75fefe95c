// Applications of the desktop by application identifier (on this platform the bundle identifier is the
// application identifier): the desktop entry that starts one, and asking a running one to quit.
//
// Asking to quit is the desktop's own request: the running instance of an application registers on the
// session bus under its identifier and offers its actions there (org.gtk.Actions); quitting is its "quit"
// action. The request is accepted when the instance offers that action enabled, and is then activated
// without waiting for the instance, which quits by its own way out (and may still ask the user). An
// application that disables its quit action refuses; nothing is ever killed. When the instance is this
// process, the request goes to the process's own application directly: the bus would wait on this very
// thread for the answer.
//
// Main thread only (the process's own application is touched there).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tavit::platform::workspace {

// The desktop entry "<application id>.desktop" found where the desktop looks for applications
// ($XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS), when one is installed and the desktop's
// launcher (/usr/bin/gio) is there to start it; nullopt otherwise.
std::optional<std::filesystem::path> desktop_entry_for(std::string_view application_id);

// One result per running instance of the application, in order: true when it accepted the quit request.
// Empty when none runs (or no session bus can be reached).
std::vector<bool> request_quit(std::string_view application_id);

}  // namespace tavit::platform::workspace
