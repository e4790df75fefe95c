// Every wait of a test goes through here. A wait that runs out fails the case at once, naming what it
// waited for and where, and ends the case's process there: work it waited for is still in flight (a
// check on a strand, a web process answering, a download), so neither the rest of the case nor its
// tear-down may run against it. Each case runs in a process of its own (and a case run in a child reports
// its failure to its parent), so only the case that waited in vain fails.
//
// The limits are sized for the slowest runner the suite supports: a shared two-core machine whose every
// processor is busy with other work. They end as soon as the condition holds, so a generous limit costs a
// passing case nothing; a case that needs a quiet machine to mean anything is a benchmark, not a test. A
// tree whose code runs several times slower (the sanitizers') raises them, with the case's own limit, by the
// tree's time scale.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "tavit/async/ManualMainLoop.h"
#include "tavit/testing/TimeScale.h"

namespace tavit::testing {

// For work that nothing in the case times: a task on the test's loop, a thread, a local server.
inline const std::chrono::seconds kWaitLimit{120 * testTimeScale()};
// For a real web engine, a child program or a display server to start and answer.
inline const std::chrono::seconds kSlowWaitLimit{240 * testTimeScale()};

// Fails the case where it waited and ends its process: nothing after a wait that ran out may run.
[[noreturn]] inline void waitRanOut(std::string_view what, std::chrono::milliseconds limit,
                                    const std::source_location& where) {
    std::string text = "waited ";
    text += std::to_string(limit.count());
    text += " ms for ";
    text += what.empty() ? std::string_view("the condition on this line") : what;
    text += " in vain; the case ends here, with that work still in flight";
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << text;
    std::fprintf(stderr, "%s:%u: %s\n", where.file_name(), static_cast<unsigned>(where.line()), text.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

// Checks the outcome of a wait made by other means (a future, a condition variable, a child's exit).
inline void requireWaitEnded(bool ended, std::string_view what, std::chrono::milliseconds limit,
                             const std::source_location& where = std::source_location::current()) {
    if (!ended) {
        waitRanOut(what, limit, where);
    }
}

// Turns `loop`, with the work other threads post to it, until `done` holds.
inline void waitUntil(platform::async::ManualMainLoop& loop, const std::function<bool()>& done,
                      std::string_view what = {}, std::chrono::milliseconds limit = kWaitLimit,
                      const std::source_location& where = std::source_location::current()) {
    requireWaitEnded(loop.run_until(done, limit), what, limit, where);
}

}  // namespace tavit::testing
