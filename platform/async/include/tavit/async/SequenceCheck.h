// Sequence checks: state of an actor is touched only on the actor's executor, and main-thread code runs
// only on the main executor.
//
// They exist because nothing in the type system stops a call that skipped its `co_await
// switch_to(strand)`, and such a call races silently. TAVIT_CHECK_ON(executor) at the entry of an actor
// method, and after every switch, stops the process at once, naming the executor and the call site.
//
// When they act (TAVIT_SEQUENCE_CHECKS, which a translation unit may define before including this header):
//   1  always: the default of builds without NDEBUG;
//   2  when the process has turned them on (enable_sequence_checks): the default of optimised builds. The
//      checks are compiled in, so the test programs, which turn them on before main, check the optimised
//      code as it ships; a shipped process, which leaves them off, pays one relaxed load per check;
//   0  never: compiled out.
// check_on() itself always checks, so a translation unit with the checks on works against a library built
// without them.
#pragma once

#include <atomic>
#include <source_location>

#include "tavit/async/Executor.h"

#ifndef TAVIT_SEQUENCE_CHECKS
#ifdef NDEBUG
#define TAVIT_SEQUENCE_CHECKS 2
#else
#define TAVIT_SEQUENCE_CHECKS 1
#endif
#endif

namespace tavit::platform::async {

// Aborts, after printing the executor's name and `where` to standard error, unless the calling thread
// runs work of `executor`.
void check_on(const Executor& executor, const std::source_location& where = std::source_location::current());

// Turns the checks of the switchable kind (2) on or off for the whole process; off until called. Call it
// before any thread that runs checked code starts.
void enable_sequence_checks(bool on = true) noexcept;
bool sequence_checks_enabled() noexcept;

namespace detail {
extern std::atomic<bool> g_sequence_checks_enabled;
}

// check_on() when the process has turned the checks on; nothing otherwise.
inline void check_on_when_enabled(const Executor& executor,
                                  const std::source_location& where = std::source_location::current()) {
    if (detail::g_sequence_checks_enabled.load(std::memory_order_relaxed)) {
        check_on(executor, where);
    }
}

}  // namespace tavit::platform::async

// TAVIT_CHECK_ON_AT(executor, where): the check with a call site given by the caller (a guard that checks
// on behalf of the function that called it).
#if TAVIT_SEQUENCE_CHECKS == 1
#define TAVIT_CHECK_ON_AT(executor, where) ::tavit::platform::async::check_on((executor), (where))
#elif TAVIT_SEQUENCE_CHECKS == 2
#define TAVIT_CHECK_ON_AT(executor, where) \
    ::tavit::platform::async::check_on_when_enabled((executor), (where))
#else
#define TAVIT_CHECK_ON_AT(executor, where) \
    (static_cast<void>(sizeof(&(executor))), static_cast<void>(sizeof(&(where))))
#endif
#define TAVIT_CHECK_ON(executor) TAVIT_CHECK_ON_AT((executor), ::std::source_location::current())
