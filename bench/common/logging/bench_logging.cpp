// Cost of logging, against the limit that one fsync per line sets: a bare write+fsync loop on the same
// file system, measured first in the same run.
//
//   BM_BareWriteFsync     the baseline: one line written and synchronised per iteration
//   BM_FileLogCall        caller-side latency of one log call through the file handler (p50, p99)
//   BM_SetupLogCall       the same through the set-up's three handlers (console to /dev/null, OS log)
//   BM_FileLinesPerSecond lines per second reaching the file, from the first call to the last fsync
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tavit/common/logging/FileLogHandler.h"
#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/log/Logger.h"

namespace {

using namespace tavit::common::logging;
using tavit::common::logmeta::Component;
using tavit::platform::log::Level;
using tavit::platform::log::Logger;
using tavit::platform::log::Metadata;
using Clock = std::chrono::steady_clock;

const std::string kMessage = "Slide 12 of presentation 3 was read in 4 ms.";
double g_baselineNanosPerLine = 0;

class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavit-bench-logging-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

LogFormatter fileFormatter() {
    return LogFormatter{
        std::make_shared<DateFormatter>("yyyy-MM-dd HH:mm:ss.SSS Z"), true, false, Destination::file, {}};
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

void BM_BareWriteFsync(benchmark::State& state) {
    const ScratchFolder folder;
    const int fd =
        ::open((folder.path() / "bare.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::string line = "2026-12-12 21:42:33.120 +0100 [INFO ] [Bench.run():1]  " + kMessage + " \n";
    const auto start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
        ::fsync(fd);
    }
    const double nanos = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    ::close(fd);
    g_baselineNanosPerLine = nanos / static_cast<double>(state.iterations());
    state.counters["ns_per_line"] = g_baselineNanosPerLine;
    state.counters["lines_per_s"] = 1e9 / g_baselineNanosPerLine;
}

// Times each call on the caller's side; the lines are written afterwards, outside the timing.
void measureCalls(benchmark::State& state, const Logger& log) {
    std::vector<double> nanos;
    nanos.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = Clock::now();
        log.info(kMessage, Metadata{}, tavit::platform::log::LogSite::named("run"));
        const auto elapsed = std::chrono::duration<double>(Clock::now() - start);
        state.SetIterationTime(elapsed.count());
        nanos.push_back(elapsed.count() * 1e9);
    }
    const double p50 = percentile(nanos, 0.50);
    const double p99 = percentile(nanos, 0.99);
    state.counters["p50_ns"] = p50;
    state.counters["p99_ns"] = p99;
    if (g_baselineNanosPerLine > 0) {
        state.counters["p50_vs_write_fsync"] = p50 / g_baselineNanosPerLine;
        state.counters["p99_vs_write_fsync"] = p99 / g_baselineNanosPerLine;
    }
}

void BM_FileLogCall(benchmark::State& state) {
    const ScratchFolder folder;
    auto fileLogger = std::make_shared<FileLogger>(Component::addin, folder.path(),
                                                   std::chrono::system_clock::now(), kAddinOsLogSubsystem);
    const Logger log("Bench", std::make_shared<FileLogHandler>(Level::debug, Metadata{}, "Bench", fileLogger,
                                                               fileFormatter()));
    measureCalls(state, log);
}

void BM_SetupLogCall(benchmark::State& state) {
    const ScratchFolder folder;
    std::fflush(stdout);
    const int savedStdout = ::dup(STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    {
        LoggingSetup::Options options;
        options.logsRootDirectory = folder.path();
        const LoggingSetup setup(LoggingStartValues{}, options);
        const Logger log("Bench", setup.makeLogHandler("Bench"));
        measureCalls(state, log);
        std::fflush(stdout);
    }
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    ::close(devNull);
}

void BM_FileLinesPerSecond(benchmark::State& state) {
    const ScratchFolder folder;
    const auto lines = state.range(0);
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            auto fileLogger = std::make_shared<FileLogger>(
                Component::addin, folder.path(), std::chrono::system_clock::now(), kAddinOsLogSubsystem);
            const Logger log("Bench", std::make_shared<FileLogHandler>(Level::debug, Metadata{}, "Bench",
                                                                       fileLogger, fileFormatter()));
            for (int64_t i = 0; i < lines; ++i) {
                log.info(kMessage);
            }
        }  // the file logger waits for the last line to be synchronised
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    const double linesPerSecond = static_cast<double>(lines * state.iterations()) / total;
    state.counters["lines_per_s"] = linesPerSecond;
    if (g_baselineNanosPerLine > 0) {
        state.counters["vs_write_fsync"] = linesPerSecond / (1e9 / g_baselineNanosPerLine);
    }
}

BENCHMARK(BM_BareWriteFsync)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileLogCall)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetupLogCall)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileLinesPerSecond)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
