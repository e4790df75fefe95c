// Choosing the add-in's update from a feed of 6,000 candidates against the same choice over half of them
// (3,000), measured in the same run. The feeds are every item supported and with a package, each build
// listed twice, so that supported items and candidates pair one by one. A choice that grows with the feed
// reports a ratio near 2; one that compares every candidate with every supported item, near 4.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "tavit/addin/updates/AddinAppcastUpdateCandidate.h"
#include "tavit/bench/Quick.h"
#include "tavit/config/Deployment.h"

namespace updates = tavit::addin::updates;

namespace {

const tavit::platform::url::Url kFeedURL =
    *tavit::platform::url::Url::parse("https://updates.example.com/addin/appcast.xml");

updates::AddinAppcastUpdateCandidate::FeedCandidates candidates(int items) {
    std::string body;
    for (int i = 0; i < items; ++i) {
        const std::string build = std::to_string(i % (items / 2));
        body += "<item><title>build-" + build + "</title><sparkle:version>" +
                std::to_string(100 + i % (items / 2)) +
                "</sparkle:version><enclosure url=\"https://cdn.example.com/" + build +
                ".dmg\" length=\"5\" type=\"application/octet-stream\"/>"
                "<tavit:powerpoint-addin url=\"p.zip\" length=\"10\" "
                "type=\"application/zip\">x</tavit:powerpoint-addin>"
                "</item>";
    }
    const std::string feed =
        std::string(R"(<?xml version="1.0" encoding="utf-8"?>)") + "<rss version=\"2.0\" xmlns:sparkle=\"" +
        std::string(tavit::config::kAppcastNamespaceURI) + "\" xmlns:tavit=\"" +
        std::string(updates::kAddinAppcastNamespaceURI) + "\"><channel>" + body + "</channel></rss>";
    return updates::AddinAppcastUpdateCandidate::candidates(feed, kFeedURL, 11);
}

double secondsToChoose(const updates::AddinAppcastUpdateCandidate::FeedCandidates& read) {
    const auto start = std::chrono::steady_clock::now();
    const updates::AddinUpdateChoice choice =
        updates::chooseAddinUpdate(read, {}, std::nullopt, std::chrono::system_clock::now(), 11, "16.89");
    benchmark::DoNotOptimize(choice);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ChoiceOverTwiceTheFeed(benchmark::State& state) {
    const auto large = candidates(6000);
    const auto small = candidates(3000);
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        subject += secondsToChoose(large);
        baseline += secondsToChoose(small);
    }
    state.counters["subject_ns"] = subject * 1e9 / static_cast<double>(state.iterations());
    state.counters["baseline_ns"] = baseline * 1e9 / static_cast<double>(state.iterations());
    state.counters["ratio"] = subject / baseline;
}
BENCHMARK(BM_ChoiceOverTwiceTheFeed)
    ->Iterations(tavit::bench::iterations(20))
    ->Repetitions(tavit::bench::quick() ? 1 : 12)
    ->ReportAggregatesOnly(!tavit::bench::quick());

}  // namespace

BENCHMARK_MAIN();
