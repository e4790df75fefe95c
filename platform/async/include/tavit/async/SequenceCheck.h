// Sequence checks: state of an actor is touched only on the actor's executor, and main-thread code runs
// only on the main executor.
//
// They exist because nothing in the type system stops a call that skipped its `co_await
// switch_to(strand)`, and such a call races silently. TAVIT_CHECK_ON(executor) at the entry of an actor
// method stops the process at once, naming the executor and the call site. The checks are on in builds
// without NDEBUG; define TAVIT_SEQUENCE_CHECKS to 1 or 0 before including this header to force them on
// or off. check_on() itself always checks, so a translation unit with the checks on works against a
// library built without them.
#pragma once

#include <source_location>

#include "tavit/async/Executor.h"

#ifndef TAVIT_SEQUENCE_CHECKS
#ifdef NDEBUG
#define TAVIT_SEQUENCE_CHECKS 0
#else
#define TAVIT_SEQUENCE_CHECKS 1
#endif
#endif

namespace tavit::platform::async {

// Aborts, after printing the executor's name and `where` to standard error, unless the calling thread
// runs work of `executor`.
void check_on(const Executor& executor, const std::source_location& where = std::source_location::current());

}  // namespace tavit::platform::async

#if TAVIT_SEQUENCE_CHECKS
#define TAVIT_CHECK_ON(executor) ::tavit::platform::async::check_on((executor))
#else
#define TAVIT_CHECK_ON(executor) static_cast<void>(sizeof(&(executor)))
#endif
