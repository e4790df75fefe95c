// The checks are on here whatever the build type, so the death test runs in release builds too.
#define TAVIT_SEQUENCE_CHECKS 1

#include "tavit/async/SequenceCheck.h"

#include <gtest/gtest.h>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/Strand.h"

namespace tavit::platform::async {
namespace {

// An actor whose state lives on its strand; the strand runs on a manual loop, so no thread is needed.
struct Ledger {
    explicit Ledger(Executor& pool) : strand(pool, "ledger") {}
    Strand strand;
    int entries = 0;
};

Task<void> add_entry(Ledger* ledger) {
    co_await switch_to(ledger->strand);
    TAVIT_CHECK_ON(ledger->strand);
    ++ledger->entries;
}

// The bug the check is for: an actor method that forgot to hop onto the actor's strand.
Task<void> add_entry_without_hop(Ledger* ledger) {
    TAVIT_CHECK_ON(ledger->strand);
    ++ledger->entries;
    co_return;
}

int run_on_loop(Task<void> (*method)(Ledger*)) {
    AsyncScope scope("test");
    ManualMainLoop loop;
    Ledger ledger(loop);
    scope.spawn(loop, method(&ledger));
    loop.run_until_idle();
    return ledger.entries;
}

TEST(SequenceCheckDeathTest, ActorMethodEnteredOffItsStrandStopsNamingTheStrandAndTheCallSite) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(run_on_loop(&add_entry), 1);
    EXPECT_DEATH(run_on_loop(&add_entry_without_hop),
                 "Sequence check failed: expected to run on 'ledger' at .*SequenceCheckTest\\.cpp:[0-9]+ in "
                 ".*add_entry_without_hop");
}

// Optimised builds compile the checks in and let the process decide: every test program turns them on
// before main, a shipped process leaves them off.
TEST(SequenceCheckDeathTest, OptimisedBuildsCheckOnlyOnceTheProcessTurnedTheChecksOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ManualMainLoop loop;
    Strand strand(loop, "ledger");
    EXPECT_TRUE(sequence_checks_enabled());
    enable_sequence_checks(false);
    check_on_when_enabled(strand);
    enable_sequence_checks(true);
    EXPECT_DEATH(check_on_when_enabled(strand), "Sequence check failed: expected to run on 'ledger'");
}

}  // namespace
}  // namespace tavit::platform::async
