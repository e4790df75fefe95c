// The engine's web processes as the system sees them: for a view that ends its stalled web process and must
// leave it neither stopped nor ending the program, and must not touch another view's.
#pragma once

#include <sys/types.h>

#include <set>
#include <utility>

#include "tavit/workspace/RunningProcesses.h"

namespace tavit::platform::webkitgtk::internal {

// The web processes one view's engine calls started. The engine starts a web process from inside the call
// that needs it (a load, a message to the page, the answer to a navigation's policy), on the main thread,
// by starting a launcher (the sandbox) as a child of this process; the children that appear during such a
// call are the view's, and so is every web process below them.
class OwnWebProcesses {
  public:
    // Runs `call`, and notes the children this process gained during it as the view's.
    template <typename Call>
    void note_launches(Call&& call) {
        const std::set<workspace::ProcessIdentity> before = workspace::child_processes();
        std::forward<Call>(call)();
        note_since(before);
    }

    // The view's web processes that a signal has stopped.
    std::set<pid_t> stopped() const;

  private:
    void note_since(const std::set<workspace::ProcessIdentity>& before);
    std::set<workspace::ProcessIdentity> launchers_;
};

// Lets each of `processes` that is still a stopped web process of this process run again. The engine ends
// a web process it knows by a kill signal, which ends a stopped one too; one stopped in its start-up, before
// it told the engine who it is, the engine cannot end: it ends by itself once it runs, as its connection to
// the engine is gone. Killed there instead, it would make the engine end the whole program.
void continue_if_still_stopped(const std::set<pid_t>& processes);

}  // namespace tavit::platform::webkitgtk::internal
