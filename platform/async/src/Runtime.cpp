#include "tavit/async/Runtime.h"

namespace tavit::platform::async {

Runtime::Runtime(Executor& main, RuntimeOptions options)
    : main_(main),
      own_clock_(options.clock == nullptr ? std::make_unique<SteadyClock>() : nullptr),
      clock_(options.clock != nullptr ? options.clock : own_clock_.get()),
      utility_("tavit-utility", options.utility_threads, Priority::utility),
      background_("tavit-background", options.background_threads, Priority::background),
      scope_("runtime") {}

Runtime::~Runtime() {
    shutdown();
}

void Runtime::shutdown() {
    if (shut_down_) {
        return;
    }
    shut_down_ = true;
    if (own_clock_) {
        own_clock_->stop();
    }
    utility_.close();
    background_.close();
    main_.close();
    // No executor of this runtime runs anything now: its tasks are parked for good and destroyed.
    scope_.close();
}

}  // namespace tavit::platform::async
