// How many times longer than on a quiet machine a test's waits may be: TAVIT_TEST_TIME_SCALE, which ctest
// gives every case of the tree with the case's own limit and which each sanitizer's tree raises (1 when unset
// or not a whole number of 1 or more). Read by the tests' waits (Wait.h) and by the stand-in programs the
// program-level tests run, so that one figure scales them all.
#pragma once

#include <cstdlib>

namespace tavit::testing {

inline int testTimeScale() {
    static const int scale = [] {
        const char* text = std::getenv("TAVIT_TEST_TIME_SCALE");
        const int value = text ? std::atoi(text) : 1;
        return value >= 1 ? value : 1;
    }();
    return scale;
}

}  // namespace tavit::testing
