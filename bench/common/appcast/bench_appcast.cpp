// Reading and choosing from a 5000-item appcast feed against `xmllint --noout` on the same file, measured
// in the same run (these machines are noisy, so only the ratio means much). The subject does what an
// update check does with a downloaded feed: parse it, build every item with its state, filter for the
// platform and channels, filter for system, rollout and major upgrades, and pick the best item. The
// baseline is a separate process that only parses the file, start-up included.
// Reports subject_ns and baseline_ns per operation and their ratio, and the peak memory of each side as a
// process of its own (the subject's: a child of this process doing one read and choice, its resident set
// at the end; xmllint's the same): subject_peak_kb, baseline_peak_kb and memory_ratio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tavit/bench/Quick.h"
#include "tavit/common/appcast/SUAppcastDriver.h"
#include "tavit/config/Deployment.h"

extern char** environ;

namespace appcast = tavit::common::appcast;

namespace {

constexpr int kItems = 5000;
using Clock = std::chrono::steady_clock;

std::string make_feed() {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" xmlns:sparkle=\""
        << tavit::config::kAppcastNamespaceURI
        << "\" xmlns:tv=\"urn:tavit:addin\">\n<channel><title>Tavit</title>\n";
    for (int i = 0; i < kItems; ++i) {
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
    FeedFile()
        : path_(std::filesystem::temp_directory_path() /
                ("tavit-bench-appcast-" + std::to_string(::getpid()) + ".xml")),
          bytes_(make_feed()) {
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

// The peak resident set, in kilobytes, of the child `pid` once it ended with status 0.
long wait_for_peak_kb(pid_t pid, const char* what) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(std::string(what) + " failed on the feed");
    }
    return usage.ru_maxrss;
}

long xmllint_peak_kb(const std::filesystem::path& file) {
    const std::string path = file.string();
    char program[] = "xmllint";
    char noout[] = "--noout";
    char* argv[] = {program, noout, const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, argv, environ) != 0) {
        throw std::runtime_error("xmllint could not be started (install libxml2-utils)");
    }
    return wait_for_peak_kb(pid, "xmllint");
}

void run_xmllint(const std::filesystem::path& file) {
    const std::string path = file.string();
    char program[] = "xmllint";
    char noout[] = "--noout";
    char* argv[] = {program, noout, const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, argv, environ) != 0) {
        throw std::runtime_error("xmllint could not be started (install libxml2-utils)");
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("xmllint failed on the feed");
    }
}

std::string choose(const std::string& bytes, const appcast::SPUAppcastItemStateResolver& resolver,
                   const std::shared_ptr<const appcast::PreferredLanguages>& languages) {
    static const auto feedURL = tavit::platform::url::Url::parse("https://updates.example.com/appcast.xml");
    const appcast::SUStandardVersionComparator& comparator =
        appcast::SUStandardVersionComparator::defaultComparator();
    appcast::SUAppcast feed(bytes, feedURL, resolver, languages);
    const bool whole = feed.items().size() == kItems;
    // The feed is used up by the choice: the filters move the items they keep.
    const auto supported = appcast::SUAppcastDriver::filterSupportedAppcast(
        appcast::SUAppcastDriver::filterAppcast(std::move(feed), {"release"}), 3, std::nullopt,
        std::chrono::system_clock::now(), resolver.hostVersion(), comparator, true, true);
    const auto best = appcast::SUAppcastDriver::bestItem(supported.items(), comparator);
    if (!best || !whole) {
        throw std::runtime_error("the feed was not read whole");
    }
    return best->versionString();
}

// Subject and baseline alternate inside every iteration, so a change of machine load hits both alike.
void BM_ReadAndChoose5000Items_vs_Xmllint(benchmark::State& state) {
    const FeedFile feed;
    const appcast::SPUAppcastItemStateResolver resolver(
        "1000", std::make_shared<appcast::SUStandardVersionComparator>(),
        appcast::SUStandardVersionComparator(),
        std::make_shared<appcast::FixedHostSystem>(tavit::platform::system::OperatingSystemVersion{14, 5, 0},
                                                   appcast::HostKind::appleSilicon));
    const auto languages = std::make_shared<appcast::LanguagePreferenceList>(std::vector<std::string>{"de"});
    // Peak memory, before anything else ran here: one read and choice in a child of this process, which
    // holds the feed's bytes already (as a process that downloaded it would), against xmllint reading the
    // file.
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            benchmark::DoNotOptimize(choose(feed.bytes(), resolver, languages));
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    const double subject_kb = static_cast<double>(wait_for_peak_kb(child, "the read and choice"));
    const double baseline_kb = static_cast<double>(xmllint_peak_kb(feed.path()));
    double subject_ns = 0;
    double baseline_ns = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(choose(feed.bytes(), resolver, languages));
        subject_ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count();

        start = Clock::now();
        run_xmllint(feed.path());
        baseline_ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    state.counters["subject_peak_kb"] = subject_kb;
    state.counters["baseline_peak_kb"] = baseline_kb;
    state.counters["memory_ratio"] = subject_kb / baseline_kb;
    const double n = static_cast<double>(state.iterations());
    state.counters["subject_ns"] = subject_ns / n;
    state.counters["baseline_ns"] = baseline_ns / n;
    state.counters["ratio"] = subject_ns / baseline_ns;
    state.counters["feed_bytes"] = static_cast<double>(feed.bytes().size());
}

}  // namespace

BENCHMARK(BM_ReadAndChoose5000Items_vs_Xmllint)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(tavit::bench::min_time(3.0));

BENCHMARK_MAIN();
