// Cost of a breadcrumb, which every log line adds: with the crash handler installed, adding one while the
// scope holds a hundred (the most it keeps) against adding one while it holds one, in the same run. A
// breadcrumb should cost about the same whatever the scope holds.
//
//   BM_AddBreadcrumb/1    the baseline: one breadcrumb held
//   BM_AddBreadcrumb/100  a hundred held; its counter "ratio" is its time over the baseline's
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tavit/async/ThreadPool.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/Session.h"

namespace {

using namespace tavit::platform;

double g_baselineNanos = 0;

crash::Breadcrumb logLine(int n) {
    crash::Breadcrumb breadcrumb;
    breadcrumb.category = "PresentationPlayer";
    breadcrumb.type = "debug";
    breadcrumb.message = "PresentationPlayer: moveTimeline to slide " + std::to_string(256 + n % 40) +
                         "@1765670400 for presentation /Users/me/Documents/Quarterly review.pptx";
    breadcrumb.data = {{"file", "PresentationPlayer.cpp"}, {"line", 120 + n % 9}};
    return breadcrumb;
}

void BM_AddBreadcrumb(benchmark::State& state) {
    const auto held = static_cast<std::size_t>(state.range(0));
    std::string pattern = (std::filesystem::temp_directory_path() / "tavit-bench-crash-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    {
        http::IoThread io;
        async::ThreadPool pool("bench", 1);
        crash::CrashReporter reporter;
        crash::Options options;
        // Never reached: nothing is captured, only breadcrumbs are added.
        options.dsn = "https://0123456789abcdef0123456789abcdef@127.0.0.1:9/42";
        options.database_path = folder;
        options.release = "1.14.1";
        options.environment = "production";
        options.max_breadcrumbs = held;
        options.initial_scope = [](crash::Scope& scope) { scope.set_tag("instance_id", "01JF5Y3V4Q"); };
        if (!reporter.start(options, {http::Session(io), &pool})) {
            state.SkipWithError("The client did not start.");
            return;
        }
        for (std::size_t i = 0; i < held; ++i) {
            reporter.add_breadcrumb(logLine(static_cast<int>(i)));
        }
        int n = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            reporter.add_breadcrumb(logLine(n++));
        }
        const double nanos =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
            static_cast<double>(state.iterations());
        state.counters["ns_per_breadcrumb"] = nanos;
        if (held == 1) {
            g_baselineNanos = nanos;
        } else if (g_baselineNanos > 0) {
            state.counters["ratio"] = nanos / g_baselineNanos;
        }
        reporter.close(std::chrono::milliseconds(0));
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AddBreadcrumb)->Arg(1)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
