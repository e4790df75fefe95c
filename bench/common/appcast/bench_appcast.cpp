// Reading and choosing from an appcast feed of 1,000, 5,000 and 10,000 items (the most a feed may list)
// against `xmllint --noout` on the same file, measured in the same run (these machines are noisy, so only the
// ratios mean much). The subject does what an update check does with a downloaded feed: parse it, build every
// item with its state, filter for the platform and channels, filter for system, rollout and major upgrades,
// and pick the best item. The baseline is xmllint, which reads the same file with the same library into a
// whole tree.
//
// Three figures per size, each against its goal:
// - peak memory: this program started again (fork and exec) to read the file and choose once, against
//   xmllint started the same way; each peak is the child's own, read by wait4 (posix_spawn is not used: its
//   child reports the parent's peak when that is larger);
// - the first reading in a process: the same two processes' wall times, start-up included on both sides;
// - later readings: a read and choice in this process against an xmllint process, alternating. This
//   xmllint is started by posix_spawn, which shares this process's memory until the exec instead of
//   copying its page tables: a fork would make the next reading here take a copy-on-write fault on every
//   page of the heap it writes, and would add the copy of those tables to xmllint's time.
// This program and the processes it starts run on the processor it started on, one at a time: a process
// started free lands on whichever processor, and here two of them can differ by 1.4x in the same second
// (one whose sibling thread is busy), which single pairs' ratios would carry.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavit/bench/Goal.h"
#include "tavit/bench/Quick.h"
#include "tavit/common/appcast/SUAppcastDriver.h"
#include "tavit/config/Deployment.h"

namespace appcast = tavit::common::appcast;

namespace {

constexpr const char* kChildMode = "--read-and-choose";
using Clock = std::chrono::steady_clock;

std::string make_feed(int items) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" xmlns:sparkle=\""
        << tavit::config::kAppcastNamespaceURI
        << "\" xmlns:tv=\"urn:tavit:addin\">\n<channel><title>Tavit</title>\n";
    for (int i = 0; i < items; ++i) {
        out << "<item><title>Tavit 1." << i << "</title>"
            << "<pubDate>Mon, 01 Jan 2024 00:00:00 +0000</pubDate>"
            << "<sparkle:version>" << 1000 + i << "</sparkle:version>"
            << "<sparkle:shortVersionString>1." << i << "</sparkle:shortVersionString>"
            << "<description xml:lang=\"en\"><![CDATA[<ul><li>Fixes and "
               "improvements</li></ul>]]></description>"
            << "<description xml:lang=\"de\"><![CDATA[<ul><li>Fehlerbehebungen</li></ul>]]></description>"
            << "<sparkle:minimumSystemVersion>12.0</sparkle:minimumSystemVersion>"
            << "<sparkle:phasedRolloutInterval>86400</sparkle:phasedRolloutInterval>"
            << (i % 3 == 0 ? "<sparkle:channel>beta</sparkle:channel>" : "")
            << "<tv:minimumPowerPointVersion>16.80</tv:minimumPowerPointVersion>"
            << "<enclosure url=\"https://updates.example.com/Tavit_1." << i << ".zip\" length=\"12345678\" "
            << "type=\"application/octet-stream\" sparkle:edSignature=\""
            << "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\"/>"
            << "</item>\n";
    }
    out << "</channel></rss>\n";
    return out.str();
}

class FeedFile {
  public:
    explicit FeedFile(int items)
        : path_(std::filesystem::temp_directory_path() /
                ("tavit-bench-appcast-" + std::to_string(::getpid()) + "-" + std::to_string(items) + ".xml")),
          bytes_(make_feed(items)) {
        std::ofstream(path_, std::ios::binary) << bytes_;
    }
    ~FeedFile() { std::filesystem::remove(path_); }
    FeedFile(const FeedFile&) = delete;
    FeedFile& operator=(const FeedFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::string& bytes() const { return bytes_; }

  private:
    std::filesystem::path path_;
    std::string bytes_;
};

struct Resolver {
    appcast::SPUAppcastItemStateResolver resolver{
        "1000", std::make_shared<appcast::SUStandardVersionComparator>(),
        appcast::SUStandardVersionComparator(),
        std::make_shared<appcast::FixedHostSystem>(tavit::platform::system::OperatingSystemVersion{14, 5, 0},
                                                   appcast::HostKind::appleSilicon)};
    std::shared_ptr<const appcast::PreferredLanguages> languages =
        std::make_shared<appcast::LanguagePreferenceList>(std::vector<std::string>{"de"});
};

std::string choose(const std::string& bytes, std::size_t items, const Resolver& setup) {
    static const auto feedURL = tavit::platform::url::Url::parse("https://updates.example.com/appcast.xml");
    const appcast::SUStandardVersionComparator& comparator =
        appcast::SUStandardVersionComparator::defaultComparator();
    appcast::SUAppcast feed(bytes, feedURL, setup.resolver, setup.languages);
    const bool whole = feed.items().size() == items;
    // The feed is used up by the choice: the filters move the items they keep.
    const auto supported = appcast::SUAppcastDriver::filterSupportedAppcast(
        appcast::SUAppcastDriver::filterAppcast(std::move(feed), {"release"}), 3, std::nullopt,
        std::chrono::system_clock::now(), setup.resolver.hostVersion(), comparator, true, true);
    const auto best = appcast::SUAppcastDriver::bestItem(supported.items(), comparator);
    if (!best || !whole) {
        throw std::runtime_error("the feed was not read whole");
    }
    return best->versionString();
}

// This program as a child: reads the file as a downloaded feed's bytes and chooses once.
int read_and_choose_once(const char* file, const char* items) {
    try {
        std::string bytes(std::filesystem::file_size(file), '\0');
        std::ifstream in(file, std::ios::binary);
        if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
            return 1;
        const Resolver setup;
        benchmark::DoNotOptimize(choose(bytes, std::stoul(items), setup));
        return 0;
    } catch (...) {
        return 1;
    }
}

struct ProcessRun {
    double wall_ns = 0;
    double peak_kb = 0;
};

// The null-terminated argument vector of `arguments`, which must outlive it.
std::vector<char*> argv_of(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Starts `argv` by fork and exec and waits for it: its wall time and its own peak resident set.
ProcessRun run_process(const std::vector<std::string>& arguments) {
    std::vector<char*> argv = argv_of(arguments);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " failed on the feed (install libxml2-utils for xmllint)");
    return {std::chrono::duration<double, std::nano>(Clock::now() - start).count(),
            static_cast<double>(usage.ru_maxrss)};
}

// Starts `argv` by posix_spawnp and waits for it: its wall time.
double spawned_wall_ns(const std::vector<std::string>& arguments) {
    std::vector<char*> argv = argv_of(arguments);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error(arguments[0] + " cannot be started (install libxml2-utils for xmllint)");
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " failed on the feed");
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
    int items = 0;
    double memory_ratio = 0;
    double first_ratio = 0;
    double ratio = 0;
};
std::vector<Figures> g_figures;

// Subject and baseline alternate inside every repeat and iteration, so a change of machine load hits both
// alike.
void BM_ReadAndChoose_vs_Xmllint(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const FeedFile feed(items);
    const Resolver setup;
    const std::vector<std::string> subjectProcess = {"/proc/self/exe", kChildMode, feed.path().string(),
                                                     std::to_string(items)};
    const std::vector<std::string> baselineProcess = {"xmllint", "--noout", feed.path().string()};
    std::vector<double> subjectKb, baselineKb, memoryRatios, firstRatios, subjectFirstNs, baselineFirstNs;
    for (long repeat = 0; repeat < tavit::bench::iterations(7, 1); ++repeat) {
        const ProcessRun subject = run_process(subjectProcess);
        const ProcessRun baseline = run_process(baselineProcess);
        subjectKb.push_back(subject.peak_kb);
        baselineKb.push_back(baseline.peak_kb);
        memoryRatios.push_back(subject.peak_kb / baseline.peak_kb);
        subjectFirstNs.push_back(subject.wall_ns);
        baselineFirstNs.push_back(baseline.wall_ns);
        firstRatios.push_back(subject.wall_ns / baseline.wall_ns);
    }
    std::vector<double> ratios;
    double subject_ns = 0;
    double baseline_ns = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(choose(feed.bytes(), static_cast<std::size_t>(items), setup));
        const double subject = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        const double baseline = spawned_wall_ns(baselineProcess);
        subject_ns += subject;
        baseline_ns += baseline;
        ratios.push_back(subject / baseline);
    }
    const double n = static_cast<double>(state.iterations());
    const Figures figures{items, median(memoryRatios), median(firstRatios), median(ratios)};
    state.counters["subject_peak_kb"] = median(subjectKb);
    state.counters["baseline_peak_kb"] = median(baselineKb);
    state.counters["memory_ratio"] = figures.memory_ratio;
    state.counters["first_subject_ns"] = median(subjectFirstNs);
    state.counters["first_baseline_ns"] = median(baselineFirstNs);
    state.counters["first_ratio"] = figures.first_ratio;
    state.counters["subject_ns"] = subject_ns / n;
    state.counters["baseline_ns"] = baseline_ns / n;
    state.counters["ratio"] = figures.ratio;
    state.counters["feed_bytes"] = static_cast<double>(feed.bytes().size());
    g_figures.push_back(figures);
}

}  // namespace

BENCHMARK(BM_ReadAndChoose_vs_Xmllint)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tavit::bench::iterations(9, 1));

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kChildMode) == 0)
        return read_and_choose_once(argv[2], argv[3]);
    cpu_set_t here;
    CPU_ZERO(&here);
    CPU_SET(::sched_getcpu(), &here);
    ::sched_setaffinity(0, sizeof here, &here);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Goals and figures side by side: medians of the same-run ratios.
    std::printf("\nAppcast read and choice, against xmllint on the same feed:\n");
    for (const Figures& f : g_figures) {
        const std::string items = ", " + std::to_string(f.items) + " items";
        tavit::bench::print_goal("peak memory" + items, f.memory_ratio, tavit::bench::at_most(1.5));
        tavit::bench::print_goal("first reading in a process" + items, f.first_ratio,
                                 tavit::bench::at_most(2));
        tavit::bench::print_goal("later readings" + items, f.ratio, tavit::bench::at_most(2));
    }
    return 0;
}
