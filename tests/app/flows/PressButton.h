// A press of one of a screen's buttons in the flows' tests: its action, run to its end.
#pragma once

#include "tavit/app/shell/ActionButton.h"
#include "tavit/async/Task.h"

namespace tavit::app::testing {

inline platform::async::Task<void> press(shell::ActionButton button) {
    co_await button.action();
}

}  // namespace tavit::app::testing
