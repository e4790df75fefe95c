// The benchmarks' quick mode (TAVIT_BENCH_QUICK=1, set by `scripts/bench --quick`): every benchmark runs a
// few iterations only, so that CI sees each one start, run and end without paying for the measurement.
#pragma once

#include <cstdlib>
#include <cstring>

namespace tavit::bench {

inline bool quick() {
    const char* value = std::getenv("TAVIT_BENCH_QUICK");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The iterations a benchmark asks for, or a few in quick mode.
inline long iterations(long measured, long few = 2) {
    return quick() ? few : measured;
}

// The least time a benchmark asks for, in seconds, or almost none in quick mode.
inline double min_time(double measured) {
    return quick() ? 0.001 : measured;
}

}  // namespace tavit::bench
