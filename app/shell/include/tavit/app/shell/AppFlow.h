// One flow of the app: the work a run does for its run type, driving the window through the app state.
#pragma once

#include "tavit/async/Task.h"

namespace tavit::app::shell {

class AppFlow {
  public:
    virtual ~AppFlow() = default;
    // Runs on the main thread; never fails: a flow shows and logs its own failures.
    virtual platform::async::Task<void> start() = 0;
};

}  // namespace tavit::app::shell
