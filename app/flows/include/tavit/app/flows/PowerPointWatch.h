// What a flow does while it shows "PowerPoint is running": it looks every second whether PowerPoint has
// quit, and its "Close PowerPoint" button asks PowerPoint to quit. Whichever sees PowerPoint gone first, a
// look or the button, starts the flow's run again, once; the other then does nothing. A look restarts the
// run as a task of its own; the button runs it inside its own action.
//
// Main executor only. The watch holds what `restart` captures for as long as it looks; a flow that holds
// the watch itself gives it a restart that holds the flow weakly.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/Clock.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"
#include "tavit/functional/RequiredFunction.h"

namespace tavit::app::flows {

class PowerPointWatch {
  public:
    // What a watch needs: leaving a part out does not compile, and an empty function is refused.
    struct Environment {
        // Where the looks run, the scope that owns them and the restarted run, and the clock they wait on.
        platform::async::Executor& main;
        platform::async::AsyncScope& scope;
        platform::async::Clock& clock;
        // Whether any instance of PowerPoint runs now; asked again on every look.
        platform::RequiredFunction<bool()> isPowerPointRunning;
        // Asks every instance to quit (or ends it) and waits up to the time-out; true once none is left.
        platform::RequiredFunction<platform::async::Task<bool>(bool forcibly, std::int64_t timeoutMs)>
            closePowerPoint;
    };

    static constexpr std::chrono::milliseconds kInterval{1000};
    static constexpr std::int64_t kCloseTimeoutMs = 1500;

    // A watch that restarts the run with `restart`.
    static std::shared_ptr<PowerPointWatch> start(Environment environment,
                                                  std::function<platform::async::Task<void>()> restart);

    // The "Close PowerPoint" action.
    static platform::async::Task<void> closePowerPoint(std::shared_ptr<PowerPointWatch> watch);

    // Ends the watch without a restart; true when it was still on, so that the caller is the one to go on.
    bool stop();
    bool isWatching() const { return !done_; }

    struct ConstructionKey {
      private:
        friend class PowerPointWatch;
        ConstructionKey() = default;
    };
    PowerPointWatch(ConstructionKey, Environment environment,
                    std::function<platform::async::Task<void>()> restart);

  private:
    static platform::async::Task<void> look(std::shared_ptr<PowerPointWatch> watch);

    Environment environment_;
    std::function<platform::async::Task<void>()> restart_;
    bool done_ = false;
    std::optional<platform::async::TaskHandle<void>> looks_;
};

}  // namespace tavit::app::flows
