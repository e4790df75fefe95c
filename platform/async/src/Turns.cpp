#include "tavit/async/Turns.h"

namespace tavit::platform::async::detail {

namespace {
thread_local LoopTurn* current = nullptr;
}  // namespace

LoopTurn::LoopTurn(bool paced) : started_(std::chrono::steady_clock::now()), paced_(paced), outer_(current) {
    // A loop turned from inside another's turn (a test's nested loop) counts from the outer turn's start.
    if (outer_ != nullptr) {
        started_ = outer_->started_;
    }
    current = this;
}

LoopTurn::~LoopTurn() {
    current = outer_;
}

std::chrono::steady_clock::time_point LoopTurn::started() {
    return current != nullptr ? current->started_ : std::chrono::steady_clock::now();
}

bool LoopTurn::runs_paced_work() {
    return current == nullptr || current->paced_;
}

}  // namespace tavit::platform::async::detail
