// Cost of logging, against the limit that one fsync per line sets: a bare write+fsync loop on the same
// file system, measured first in the same run.
//
//   BM_BareWriteFsync     the baseline: one line written and synchronised per iteration
//   BM_FileLogCall        caller-side latency of one log call through the file handler (p50, p99)
//   BM_SetupLogCall       the same through the set-up's three handlers (console to /dev/null, OS log)
//   BM_FileLinesPerSecond lines per second reaching the file, from the first call to the last fsync
//   BM_LoggedError_vs_PlainLogCall
//                         the set-up with the crash reporter's handler (started, a hundred breadcrumbs
//                         held): an error, which captures an event, against an info line, alternating;
//                         p50/p99 of each and the ratio of the p99s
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

#include "tavit/async/ThreadPool.h"
#include "tavit/bench/Quick.h"
#include "tavit/common/crashreport/SentryLogHandler.h"
#include "tavit/common/logging/FileLogHandler.h"
#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/Session.h"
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

// Standard output to /dev/null for the life of the object (the console handler's lines).
class QuietStandardOutput {
  public:
    QuietStandardOutput() : saved_(::dup(STDOUT_FILENO)), devNull_(::open("/dev/null", O_WRONLY)) {
        std::fflush(stdout);
        ::dup2(devNull_, STDOUT_FILENO);
    }
    ~QuietStandardOutput() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        ::close(devNull_);
    }

  private:
    int saved_;
    int devNull_;
};

void BM_LoggedError_vs_PlainLogCall(benchmark::State& state) {
    const ScratchFolder folder;
    const QuietStandardOutput quiet;
    tavit::platform::http::IoThread io;
    tavit::platform::async::ThreadPool pool("bench-crash", 1);
    auto reporter = std::make_shared<tavit::platform::crash::CrashReporter>();
    tavit::platform::crash::Options crashOptions;
    // Never reached: every send fails at once, on the reporter's thread.
    crashOptions.dsn = "https://0123456789abcdef0123456789abcdef@127.0.0.1:9/42";
    crashOptions.database_path = folder.path() / "crash";
    crashOptions.release = "1.14.1";
    crashOptions.environment = "production";
    // Every error is captured and built: none is refused for a full queue.
    crashOptions.max_queued_envelopes = 1 << 20;
    if (!reporter->start(crashOptions, {tavit::platform::http::Session(io), &pool})) {
        state.SkipWithError("The crash reporter did not start.");
        return;
    }
    std::vector<double> plain;
    std::vector<double> errors;
    {
        LoggingSetup::Options options;
        options.logsRootDirectory = folder.path();
        options.services.crashReport = tavit::common::crashreport::SentryLogHandler::maker(reporter);
        const LoggingSetup setup(LoggingStartValues{}, options);
        const Logger log("Bench", setup.makeLogHandler("Bench"));
        for (int i = 0; i < 100; ++i) {
            log.info(kMessage, Metadata{}, tavit::platform::log::LogSite::named("run"));
        }
        for (auto _ : state) {
            auto start = Clock::now();
            log.info(kMessage, Metadata{}, tavit::platform::log::LogSite::named("run"));
            auto elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
            plain.push_back(elapsed);
            start = Clock::now();
            log.error("Slide 12 of presentation 3 could not be read.", Metadata{},
                      tavit::platform::log::LogSite::named("run"));
            const double error = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
            errors.push_back(error);
            state.SetIterationTime((elapsed + error) / 1e9);
        }
    }
    reporter->close(std::chrono::milliseconds(0));
    pool.close();
    state.counters["plain_p50_ns"] = percentile(plain, 0.50);
    state.counters["plain_p99_ns"] = percentile(plain, 0.99);
    state.counters["error_p50_ns"] = percentile(errors, 0.50);
    state.counters["error_p99_ns"] = percentile(errors, 0.99);
    state.counters["p99_ratio"] = percentile(errors, 0.99) / percentile(plain, 0.99);
    state.counters["p50_ratio"] = percentile(errors, 0.50) / percentile(plain, 0.50);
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

BENCHMARK(BM_BareWriteFsync)->Iterations(tavit::bench::iterations(2000, 20))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileLogCall)
    ->Iterations(tavit::bench::iterations(2000, 20))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetupLogCall)
    ->Iterations(tavit::bench::iterations(2000, 20))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoggedError_vs_PlainLogCall)
    ->Iterations(tavit::bench::iterations(2000, 20))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileLinesPerSecond)
    ->Arg(tavit::bench::iterations(2000, 20))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
