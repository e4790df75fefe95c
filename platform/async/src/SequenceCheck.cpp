/*
 * Aborts the process, naming the executor and the call site, when code runs off its expected
 * executor, and keeps the process-wide switch for these checks.
 */
#include "tavit/async/SequenceCheck.h"

#include <cstdio>
#include <cstdlib>

namespace tavit::platform::async {

namespace detail {
std::atomic<bool> g_sequence_checks_enabled{false};
}

// Does not consult the switch.
void check_on(const Executor& executor, const std::source_location& where) {
    if (executor.running_in_this_thread()) {
        return;
    }
    std::fprintf(stderr, "Sequence check failed: expected to run on '%s' at %s:%u in %s\n",
                 executor.name().c_str(), where.file_name(), static_cast<unsigned>(where.line()),
                 where.function_name());
    std::fflush(stderr);
    std::abort();
}

void enable_sequence_checks(bool on) noexcept {
    // Relaxed order is enough, since no other data is published through the flag.
    detail::g_sequence_checks_enabled.store(on, std::memory_order_relaxed);
}

bool sequence_checks_enabled() noexcept {
    return detail::g_sequence_checks_enabled.load(std::memory_order_relaxed);
}

}  // namespace tavit::platform::async
