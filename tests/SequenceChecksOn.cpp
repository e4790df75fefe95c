// Part of every test program: the sequence checks act in the tests of every build, the optimised one
// included, from before main (a death test's child process turns them on again as it starts).
#include "tavit/async/SequenceCheck.h"

namespace {

struct SequenceChecksOnInTests {
    SequenceChecksOnInTests() { tavit::platform::async::enable_sequence_checks(); }
};

const SequenceChecksOnInTests sequenceChecksOnInTests;

}  // namespace
