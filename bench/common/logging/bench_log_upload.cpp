// Cost of compressing one upload of the log service (a batch of 100 entries, as the batcher serialises it)
// with the compression module, against a bare zlib deflate with the same settings into a buffer sized
// once, measured in the same run. Reports subject_ns, baseline_ns per batch and their ratio (goal <= 1.2x).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "tavit/bench/Goal.h"
#include "tavit/common/logging/LogEntry.h"
#include "tavit/compression/Gzip.h"

namespace {

using tavit::common::logging::LogEntry;
using Clock = std::chrono::steady_clock;

// The body of one upload: the common attributes and 100 entries of a realistic shape.
std::string batchOf100() {
    nlohmann::json logs = nlohmann::json::array();
    for (int i = 0; i < 100; ++i) {
        LogEntry entry;
        entry.timestamp = 1797108153120 + i;
        entry.message = "Slide " + std::to_string(i % 40) + " of presentation 3 was read in " +
                        std::to_string(i % 9) + " ms.";
        entry.attributes = {"info",
                            "/src/TavitAddin/Slides/SlideReader.cpp",
                            "readSlide(index:presentation:)",
                            static_cast<std::uint64_t>(100 + i),
                            "2026-12-12T21:42:33+01:00",
                            "SlideReader",
                            {{"presentationId", "3"}, {"slideId", std::to_string(256 + i)}}};
        logs.push_back(entry);
    }
    const nlohmann::json common = {{"attributes",
                                    {{"instanceId", "0d6f3c1e-6a52-4a4b-9d0e-3f1f2b7c8a90"},
                                     {"applicationVersion", "1.14.1.3967"},
                                     {"platform", "mac"},
                                     {"application", "TavitPowerpointAddin"}}}};
    return nlohmann::json::array({{{"common", common}, {"logs", logs}}}).dump();
}

// The baseline: one deflate into a buffer of deflateBound's size.
std::size_t rawDeflate(const std::string& input, std::string& output) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    output.resize(deflateBound(&stream, static_cast<uLong>(input.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    const int status = deflate(&stream, Z_FINISH);
    const std::size_t produced = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    return produced;
}

void BM_GzipBatchOf100_vs_RawZlib(benchmark::State& state) {
    const std::string batch = batchOf100();
    std::string raw;
    double subject = 0, baseline = 0;
    std::size_t compressed = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(rawDeflate(batch, raw));
        const auto t1 = Clock::now();
        const std::string packed = tavit::platform::compression::gzip(batch);
        benchmark::DoNotOptimize(packed.data());
        const auto t2 = Clock::now();
        compressed = packed.size();
        baseline += std::chrono::duration<double, std::nano>(t1 - t0).count();
        subject += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["batch_bytes"] = static_cast<double>(batch.size());
    state.counters["gzip_bytes"] = static_cast<double>(compressed);
    state.counters["subject_ns"] = subject / n;
    state.counters["baseline_ns"] = baseline / n;
    state.counters["ratio"] = subject / baseline;
    tavit::bench::set_goal(state, "ratio", tavit::bench::at_most(1.2));
}
BENCHMARK(BM_GzipBatchOf100_vs_RawZlib)->UseRealTime();

}  // namespace

TAVIT_BENCHMARK_MAIN();
