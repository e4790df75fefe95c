/*
 * Provides the process-wide real clocks and a pair of times moved by hand, each read and write of
 * which takes the same mutex.
 */
#include "tavit/system/Clocks.h"

namespace tavit::platform::system {

const Clocks& Clocks::real() {
    static const Clocks clocks;
    return clocks;
}

std::chrono::system_clock::time_point ManualClocks::system_now() const {
    std::lock_guard lock(mutex_);
    return system_;
}

std::chrono::steady_clock::time_point ManualClocks::steady_now() const {
    std::lock_guard lock(mutex_);
    return steady_;
}

void ManualClocks::advance(std::chrono::nanoseconds step) {
    std::lock_guard lock(mutex_);
    system_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
    steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
}

// Moves the system time alone, so a jump of the wall clock can be played while the steady time
// stands still.
void ManualClocks::set_system_time(std::chrono::system_clock::time_point t) {
    std::lock_guard lock(mutex_);
    system_ = t;
}

}  // namespace tavit::platform::system
