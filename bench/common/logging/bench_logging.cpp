// Cost of logging, each against a baseline measured in the same run: a plain writer that formats the same
// line into a buffer with the C library and hands it to a queue, which a thread of its own drains as the
// file logger does (every line of a batch written, then one fsync per batch: the same durability), at the
// file writer's background priority.
//
//   BM_BareWriteFsync     one line written and synchronised per iteration: the floor of one fsync per line
//   BM_FileLogCall_vs_FormatAndQueue
//                         caller-side latency of one log call through the file handler against the plain
//                         writer's call, alternating, in nine rounds (p50, p99, the median of the rounds'
//                         ratios of the p99s; goal <= 2x)
//   BM_SetupLogCall_vs_FormatAndQueue
//                         the same through the set-up's three handlers (console to /dev/null, OS log),
//                         against the plain writer doing the same three: the console's line printed by
//                         its thread, the OS log's record sent to the journal by a second one
//   BM_FileLinesPerSecond_vs_FormatAndQueue
//                         lines per second reaching the file, from the first call to the last fsync, against
//                         the plain writer's, the two taking turns to go first (goal >= 0.8x)
//   BM_LoggedError_vs_PlainLogCall
//                         the set-up with the crash reporter's handler (started, a hundred breadcrumbs
//                         held): an error, which captures an event, against an info line, the two
//                         taking turns to go first, in nine rounds (p50, p99, the median of the rounds'
//                         ratios of the p99s; goal <= 2x, as for any log call)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tavit/async/ThreadPool.h"
#include "tavit/bench/Goal.h"
#include "tavit/bench/Quick.h"
#include "tavit/common/crashreport/SentryLogHandler.h"
#include "tavit/common/logging/FileLogHandler.h"
#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/Session.h"
#include "tavit/log/Logger.h"
#include "tavit/oslog/OsLog.h"

namespace {

using namespace tavit::common::logging;
using tavit::common::logmeta::Component;
using tavit::platform::log::Level;
using tavit::platform::log::Logger;
using tavit::platform::log::Metadata;
using tavit::platform::oslog::JournaldSink;
using tavit::platform::oslog::OsLog;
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

// A queue of items that a background-priority thread of its own drains, a batch at a time; woken when it
// has run dry. Ending it waits for the last batch.
template <typename Item>
class PlainQueue {
  public:
    explicit PlainQueue(std::function<void(std::vector<Item>&)> drain)
        : drain_(std::move(drain)), thread_([this] { run(); }) {}
    ~PlainQueue() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    PlainQueue(const PlainQueue&) = delete;
    PlainQueue& operator=(const PlainQueue&) = delete;

    template <typename... Items>
    void push(Items&&... items) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            (queue_.push_back(std::forward<Items>(items)), ...);
            wake = !std::exchange(draining_, true);
        }
        if (wake) {
            wake_.notify_one();
        }
    }

  private:
    void run() {
        // At the priority of the file writer and the journal sender.
        tavit::platform::async::run_at_background_priority();
        std::vector<Item> batch;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;  // stopped, everything done
            }
            batch.swap(queue_);
            lock.unlock();
            drain_(batch);
            batch.clear();
            lock.lock();
            if (queue_.empty()) {
                draining_ = false;
            }
        }
    }

    std::function<void(std::vector<Item>&)> drain_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Item> queue_;
    bool draining_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// The baseline: a plain writer that does the product's work with the C library. It formats the file's line
// (the same bytes as the file handler's) into a buffer and queues it; a thread writes every queued line and
// synchronises the file once per batch, as the file logger does. With `withConsoleAndOsLog`, it also does
// what the set-up's two other handlers do: it formats the console's line, which the same thread prints on
// standard output before the batch's file lines, and the OS log's message, which a second thread sends to
// the journal with the same fields, one record at a time. Ending it waits for every line to be written and
// synchronised and every record sent.
class FormatAndQueueWriter {
  public:
    explicit FormatAndQueueWriter(const std::filesystem::path& file, bool withConsoleAndOsLog = false)
        : file_(file),
          withConsoleAndOsLog_(withConsoleAndOsLog),
          lines_([this](std::vector<Line>& batch) { write(batch); }),
          journal_([](std::vector<std::string>& batch) { send(batch); }) {}
    FormatAndQueueWriter(const FormatAndQueueWriter&) = delete;
    FormatAndQueueWriter& operator=(const FormatAndQueueWriter&) = delete;

    void info(const std::string& message, const char* function, int line) {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        const int millis = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
        std::tm local{};
        ::localtime_r(&seconds, &local);
        char date[32];
        char zone[8];
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
        std::strftime(zone, sizeof zone, "%z", &local);
        std::string text = format("%s.%03d %s \U0001F7E2[INFO ] [bench_logging.%s:%d]  %s ", date, millis,
                                  zone, function, line, message.c_str());
        if (!withConsoleAndOsLog_) {
            lines_.push(Line{false, std::move(text)});
            return;
        }
        std::string console = format("%s.%03d \U0001F7E2INF  %s    [bench_logging:%d]", date + 11, millis,
                                     message.c_str(), line);
        lines_.push(Line{true, std::move(console)}, Line{false, std::move(text)});
        journal_.push(format("%s\n\n[func %s at bench_logging.cpp:%d]", message.c_str(), function, line));
    }

  private:
    struct Line {
        bool toConsole;
        std::string text;
    };

    template <typename... Args>
    static std::string format(const char* pattern, Args... args) {
        char text[256];
        const int length = std::snprintf(text, sizeof text, pattern, args...);
        return std::string(text, static_cast<std::size_t>(std::clamp(length, 0, 255)));
    }

    void write(const std::vector<Line>& batch) {
        std::string console;
        std::string bytes;
        for (const Line& line : batch) {
            (line.toConsole ? console : bytes).append(line.text).push_back('\n');
        }
        if (!console.empty()) {
            std::fwrite(console.data(), 1, console.size(), stdout);
            std::fflush(stdout);
        }
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t written = ::write(file_.fd, bytes.data() + done, bytes.size() - done);
            if (written <= 0) {
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        ::fsync(file_.fd);
    }

    // Each record with the OS-log sink's fields, sent on its own.
    static void send(const std::vector<std::string>& batch) {
        for (const std::string& message : batch) {
            std::string fields = "MESSAGE=" + message;
            const std::size_t messageEnd = fields.size();
            fields += "PRIORITY=5TAVIT_SUBSYSTEM=";
            fields += kAddinOsLogSubsystem;
            const std::size_t subsystemEnd = fields.size();
            fields += "TAVIT_CATEGORY=BenchTAVIT_LOG_TYPE=default";
            iovec vector[5] = {{fields.data(), messageEnd},
                               {fields.data() + messageEnd, 10},
                               {fields.data() + messageEnd + 10, subsystemEnd - messageEnd - 10},
                               {fields.data() + subsystemEnd, 20},
                               {fields.data() + subsystemEnd + 20, fields.size() - subsystemEnd - 20}};
            sd_journal_sendv(vector, 5);
        }
    }

    struct OpenFile {
        explicit OpenFile(const std::filesystem::path& path)
            : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {}
        ~OpenFile() { ::close(fd); }
        OpenFile(const OpenFile&) = delete;
        OpenFile& operator=(const OpenFile&) = delete;
        int fd;
    };

    OpenFile file_;
    bool withConsoleAndOsLog_;
    // Declared last: their threads end before what they use goes away.
    PlainQueue<Line> lines_;
    PlainQueue<std::string> journal_;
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

// For its life, the process's OS-log records go to a journal sink of the object's own, which has sent every
// record before the object goes. A benchmark of the set-up so ends with its records sent, as its baseline's
// writer does, instead of leaving a backlog whose sending takes the processor from the benchmarks after it.
class OwnJournalSink {
  public:
    OwnJournalSink() : previous_(OsLog::SetSink(sink_)) {}
    ~OwnJournalSink() {
        sink_->Flush();
        OsLog::SetSink(previous_);
    }
    OwnJournalSink(const OwnJournalSink&) = delete;
    OwnJournalSink& operator=(const OwnJournalSink&) = delete;

  private:
    std::shared_ptr<JournaldSink> sink_ = std::make_shared<JournaldSink>();
    std::shared_ptr<tavit::platform::oslog::OsLogSink> previous_;
};

// Times each call on the caller's side, the product's and the plain writer's alternating so that a change
// of machine load hits both alike, after a round of each that is not timed; the lines are written
// afterwards, outside the timing. The calls fall
// into rounds of kRound: the ratio of the p99s is taken per round, and the median of the rounds' ratios is
// the figure. Returns it.
constexpr std::int64_t kRound = 2000;

void measureCalls(benchmark::State& state, const Logger& log, FormatAndQueueWriter& baseline) {
    // One round of each, not counted, first: the heap's pages, the caches and the writers' threads are then
    // as warm for the timed calls of both as they are in a process that has been logging for a while,
    // whichever benchmark ran before.
    const auto warmUp = std::min<std::int64_t>(kRound, state.max_iterations);
    for (std::int64_t i = 0; i < warmUp; ++i) {
        log.info(kMessage, Metadata{}, tavit::platform::log::LogSite::named("run"));
        baseline.info(kMessage, "run()", __LINE__);
    }
    std::vector<double> nanos;
    std::vector<double> baselineNanos;
    nanos.reserve(static_cast<std::size_t>(state.max_iterations));
    baselineNanos.reserve(static_cast<std::size_t>(state.max_iterations));
    std::vector<double> ratios;
    const auto roundSize = static_cast<std::size_t>(std::min<std::int64_t>(kRound, state.max_iterations));
    for (auto _ : state) {
        auto start = Clock::now();
        log.info(kMessage, Metadata{}, tavit::platform::log::LogSite::named("run"));
        const auto elapsed = std::chrono::duration<double>(Clock::now() - start);
        start = Clock::now();
        baseline.info(kMessage, "run()", __LINE__);
        const auto baselineElapsed = std::chrono::duration<double>(Clock::now() - start);
        state.SetIterationTime(elapsed.count());
        nanos.push_back(elapsed.count() * 1e9);
        baselineNanos.push_back(baselineElapsed.count() * 1e9);
        if (nanos.size() % roundSize == 0) {
            const auto from = static_cast<std::ptrdiff_t>(nanos.size() - roundSize);
            ratios.push_back(percentile({nanos.begin() + from, nanos.end()}, 0.99) /
                             percentile({baselineNanos.begin() + from, baselineNanos.end()}, 0.99));
        }
    }
    const double ratio = percentile(ratios, 0.5);
    state.counters["p50_ns"] = percentile(nanos, 0.50);
    state.counters["p99_ns"] = percentile(nanos, 0.99);
    state.counters["baseline_p50_ns"] = percentile(baselineNanos, 0.50);
    state.counters["baseline_p99_ns"] = percentile(baselineNanos, 0.99);
    state.counters["rounds"] = static_cast<double>(ratios.size());
    state.counters["p99_ratio"] = ratio;
}

// Log calls: the median of the rounds' ratios of the p99s.
constexpr tavit::bench::Goal kLogCallGoal = tavit::bench::at_most(2);

void BM_FileLogCall_vs_FormatAndQueue(benchmark::State& state) {
    const ScratchFolder folder;
    FormatAndQueueWriter baseline(folder.path() / "baseline.log");
    auto fileLogger = std::make_shared<FileLogger>(Component::addin, folder.path(),
                                                   std::chrono::system_clock::now(), kAddinOsLogSubsystem);
    const Logger log("Bench", std::make_shared<FileLogHandler>(Level::debug, Metadata{}, "Bench", fileLogger,
                                                               fileFormatter()));
    measureCalls(state, log, baseline);
    tavit::bench::set_goal(state, "p99_ratio", kLogCallGoal);
}

void BM_SetupLogCall_vs_FormatAndQueue(benchmark::State& state) {
    const ScratchFolder folder;
    const OwnJournalSink journal;
    FormatAndQueueWriter baseline(folder.path() / "baseline.log", true);
    std::fflush(stdout);
    const int savedStdout = ::dup(STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    {
        LoggingSetup::Options options;
        options.logsRootDirectory = folder.path();
        const LoggingSetup setup(LoggingStartValues{}, options);
        const Logger log("Bench", setup.makeLogHandler("Bench"));
        measureCalls(state, log, baseline);
        std::fflush(stdout);
    }
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    ::close(devNull);
    tavit::bench::set_goal(state, "p99_ratio", kLogCallGoal);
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
    const OwnJournalSink journal;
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
    std::vector<double> ratios;
    {
        LoggingSetup::Options options;
        options.logsRootDirectory = folder.path();
        options.services.crashReport = tavit::common::crashreport::SentryLogHandler::maker(reporter);
        const LoggingSetup setup(LoggingStartValues{}, options);
        const Logger log("Bench", setup.makeLogHandler("Bench"));
        const auto info = [&log] {
            log.info(kMessage, Metadata{}, tavit::platform::log::LogSite::named("run"));
        };
        const auto error = [&log] {
            log.error("Slide 12 of presentation 3 could not be read.", Metadata{},
                      tavit::platform::log::LogSite::named("run"));
        };
        // A round of each, not timed, first (the breadcrumbs held, the reporter's queue and threads warm).
        const auto roundSize = static_cast<std::size_t>(std::min<std::int64_t>(kRound, state.max_iterations));
        for (std::size_t i = 0; i < roundSize; ++i) {
            info();
            error();
        }
        const auto timed = [](const auto& call) {
            const auto start = Clock::now();
            call();
            return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        };
        // The two take turns going first, and the ratio of the p99s is taken per round of kRound pairs:
        // the figure is the median of the rounds' ratios, as for the other log calls.
        bool errorFirst = false;
        for (auto _ : state) {
            double elapsed = 0;
            double errorElapsed = 0;
            if (errorFirst) {
                errorElapsed = timed(error);
                elapsed = timed(info);
            } else {
                elapsed = timed(info);
                errorElapsed = timed(error);
            }
            errorFirst = !errorFirst;
            plain.push_back(elapsed);
            errors.push_back(errorElapsed);
            state.SetIterationTime((elapsed + errorElapsed) / 1e9);
            if (plain.size() % roundSize == 0) {
                const auto from = static_cast<std::ptrdiff_t>(plain.size() - roundSize);
                ratios.push_back(percentile({errors.begin() + from, errors.end()}, 0.99) /
                                 percentile({plain.begin() + from, plain.end()}, 0.99));
            }
        }
    }
    reporter->close(std::chrono::milliseconds(0));
    pool.close();
    state.counters["plain_p50_ns"] = percentile(plain, 0.50);
    state.counters["plain_p99_ns"] = percentile(plain, 0.99);
    state.counters["error_p50_ns"] = percentile(errors, 0.50);
    state.counters["error_p99_ns"] = percentile(errors, 0.99);
    state.counters["rounds"] = static_cast<double>(ratios.size());
    state.counters["p99_ratio"] = percentile(ratios, 0.5);
    state.counters["p50_ratio"] = percentile(errors, 0.50) / percentile(plain, 0.50);
    tavit::bench::set_goal(state, "p99_ratio", kLogCallGoal);
}

void BM_FileLinesPerSecond_vs_FormatAndQueue(benchmark::State& state) {
    const ScratchFolder folder;
    const auto lines = state.range(0);
    double total = 0;
    double baselineTotal = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        // Each side writes into a file of its own made for this run, opened before the clock starts: the
        // first synchronisation of a new file costs more than later ones, and both pay it alike. The two
        // take turns to go first, so that neither always meets the disk after the other's flushes.
        const std::filesystem::path run = folder.path() / std::to_string(ratios.size());
        std::filesystem::create_directories(run);
        const auto product = [&run, lines] {
            auto fileLogger = std::make_shared<FileLogger>(
                Component::addin, run / "logs", std::chrono::system_clock::now(), kAddinOsLogSubsystem);
            const Logger log("Bench", std::make_shared<FileLogHandler>(Level::debug, Metadata{}, "Bench",
                                                                       fileLogger, fileFormatter()));
            const Clock::time_point start = Clock::now();
            for (int64_t i = 0; i < lines; ++i) {
                log.info(kMessage, Metadata{}, tavit::platform::log::LogSite::named("run"));
            }
            return start;
        };  // the file logger waits for the last line to be synchronised
        const auto plain = [&run, lines] {
            FormatAndQueueWriter baseline(run / "baseline.log");
            const Clock::time_point start = Clock::now();
            for (int64_t i = 0; i < lines; ++i) {
                baseline.info(kMessage, "run()", __LINE__);
            }
            return start;
        };  // the writer waits for the last line to be synchronised
        const auto timed = [](const auto& side) {
            const Clock::time_point start = side();
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        double elapsed = 0;
        double baselineElapsed = 0;
        if (ratios.size() % 2 == 0) {
            elapsed = timed(product);
            baselineElapsed = timed(plain);
        } else {
            baselineElapsed = timed(plain);
            elapsed = timed(product);
        }
        baselineTotal += baselineElapsed;
        ratios.push_back(baselineElapsed / elapsed);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    const double linesPerSecond = static_cast<double>(lines * state.iterations()) / total;
    const double baselineLinesPerSecond = static_cast<double>(lines * state.iterations()) / baselineTotal;
    state.counters["lines_per_s"] = linesPerSecond;
    state.counters["baseline_lines_per_s"] = baselineLinesPerSecond;
    // The median of the runs' ratios.
    const double ratio = percentile(ratios, 0.5);
    state.counters["lines_per_s_ratio"] = ratio;
    if (g_baselineNanosPerLine > 0) {
        state.counters["vs_write_fsync"] = linesPerSecond / (1e9 / g_baselineNanosPerLine);
    }
    tavit::bench::set_goal(state, "lines_per_s_ratio", tavit::bench::at_least(0.8));
}

BENCHMARK(BM_BareWriteFsync)->Iterations(tavit::bench::iterations(2000, 20))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileLogCall_vs_FormatAndQueue)
    ->Iterations(tavit::bench::iterations(9 * kRound, 20))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetupLogCall_vs_FormatAndQueue)
    ->Iterations(tavit::bench::iterations(9 * kRound, 20))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoggedError_vs_PlainLogCall)
    ->Iterations(tavit::bench::iterations(9 * kRound, 20))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileLinesPerSecond_vs_FormatAndQueue)
    ->Arg(tavit::bench::iterations(2000, 20))
    ->Iterations(tavit::bench::iterations(21, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

TAVIT_BENCHMARK_MAIN();
