#include "tavit/async/Executor.h"

namespace tavit::platform::async::detail {

namespace {
thread_local RunningScope* innermost = nullptr;
}

RunningScope::RunningScope(const Executor* executor) : executor_(executor), outer_(innermost) {
    innermost = this;
}

RunningScope::~RunningScope() {
    innermost = outer_;
}

bool RunningScope::is_running(const Executor* executor) {
    for (const RunningScope* scope = innermost; scope != nullptr; scope = scope->outer_) {
        if (scope->executor_ == executor) {
            return true;
        }
    }
    return false;
}

}  // namespace tavit::platform::async::detail
