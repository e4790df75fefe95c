// The benchmarks' goals, stated in one form that the summary of `scripts/bench` reads: one line per goal,
//
//     [goal] <what> | <figure> | <goal> | met          e.g.  [goal] actor round trip | 1.12x | <= 1.5x | met
//
// A figure a benchmark function measures is a counter with its goal beside it (`set_goal`), and the
// benchmark's main runs with `GoalReporter` (`TAVIT_BENCHMARK_MAIN()`), which prints the line once the run
// is final: the median of the repetitions when there are several, never a trial run of the library's own.
// A figure a main works out after the runs is printed by `print_goal`.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tavit::bench {

struct Goal {
    bool at_most;  // the figure must not exceed `bound`; otherwise it must not fall below it
    double bound;
    const char* unit;
};

constexpr Goal at_most(double bound, const char* unit = "x") {
    return {true, bound, unit};
}
constexpr Goal at_least(double bound, const char* unit = "x") {
    return {false, bound, unit};
}

inline bool met(double figure, const Goal& goal) {
    return goal.at_most ? figure <= goal.bound : figure >= goal.bound;
}

inline void print_goal(std::string_view what, double figure, const Goal& goal) {
    std::printf("[goal] %.*s | %.2f%s | %s %g%s | %s\n", static_cast<int>(what.size()), what.data(), figure,
                goal.unit, goal.at_most ? "<=" : ">=", goal.bound, goal.unit,
                met(figure, goal) ? "met" : "missed");
    std::fflush(stdout);
}

namespace detail {
constexpr std::string_view kAtMostSuffix = "_goal_at_most";
constexpr std::string_view kAtLeastSuffix = "_goal_at_least";
}  // namespace detail

// Gives the counter `figure` (set by the benchmark) its goal: the reporter prints the goal's line.
inline void set_goal(benchmark::State& state, const std::string& figure, const Goal& goal) {
    const std::string_view suffix = goal.at_most ? detail::kAtMostSuffix : detail::kAtLeastSuffix;
    state.counters[figure + std::string(suffix)] = goal.bound;
}

// The console's report, and after each benchmark's final figures a goal line per counter with a goal.
class GoalReporter : public benchmark::ConsoleReporter {
  public:
    // Coloured only on a terminal, as the library's own reporter.
    GoalReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions the median stands for the benchmark; a single run stands for itself.
            const bool final_figure =
                run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions <= 1;
            if (!final_figure || run.error_occurred) {
                continue;
            }
            for (const auto& [name, counter] : run.counters) {
                const bool at_most = name.ends_with(detail::kAtMostSuffix);
                if (!at_most && !name.ends_with(detail::kAtLeastSuffix)) {
                    continue;
                }
                const std::string figure = name.substr(
                    0, name.size() - (at_most ? detail::kAtMostSuffix : detail::kAtLeastSuffix).size());
                const auto found = run.counters.find(figure);
                if (found == run.counters.end()) {
                    continue;
                }
                const std::string what = run.run_name.str() + " " + figure;
                print_goal(what, found->second.value, Goal{at_most, counter.value, "x"});
            }
        }
    }
};

inline int run_benchmarks_with_goals(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace tavit::bench

// BENCHMARK_MAIN() with the goals' lines.
#define TAVIT_BENCHMARK_MAIN()                                      \
    int main(int argc, char** argv) {                               \
        return tavit::bench::run_benchmarks_with_goals(argc, argv); \
    }                                                               \
    int main(int, char**)
