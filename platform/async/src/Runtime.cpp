#include "tavit/async/Runtime.h"

#include "tavit/async/Spawn.h"

namespace tavit::platform::async {

Runtime::Runtime(Executor& main, RuntimeOptions options)
    : main_(main),
      own_clock_(options.clock == nullptr ? std::make_unique<SteadyClock>() : nullptr),
      clock_(options.clock != nullptr ? options.clock : own_clock_.get()),
      utility_("tavit-utility", options.utility_threads, Priority::utility),
      background_("tavit-background", options.background_threads, Priority::background) {}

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
    // No thread can resume anything now; what is still suspended would only leak.
    detail::destroy_suspended_roots(nullptr);
}

}  // namespace tavit::platform::async
