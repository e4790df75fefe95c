// The engine's web processes as the system sees them: for a view that ends a stalled web process and must
// leave no stopped one behind.
#pragma once

#include <sys/types.h>

#include <set>

namespace tavit::platform::webkitgtk::internal {

// This process's web processes (its descendants of the engine's web-process program: the sandbox starts
// them as grandchildren) that are stopped by a signal.
std::set<pid_t> stopped_web_processes();

// Ends for good each of `processes` that is still a stopped web process of this process. The engine ends a
// web process by a signal to the process it started, which may not reach a stopped one inside the sandbox;
// a stopped process runs nothing, and every page it held is reported as failed by its view.
void end_if_still_stopped(const std::set<pid_t>& processes);

}  // namespace tavit::platform::webkitgtk::internal
