// One ComWrapper property read on a stand-in object, against a bare GetIDsOfNames + Invoke of the same
// member on the same object in the same run. Prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tavit/bench/Goal.h"
#include "tavit/native/com/ComWrapper.h"
#include "tavit/standins/powerpoint/PowerPoint.h"

namespace ppt = tavit::standins::powerpoint;
using namespace tavit::native;

namespace {

ppt::Ref<ppt::Slide> MakeSlide() {
    static ppt::Ref<ppt::Slides> slides = ppt::Make<ppt::Slides>();
    auto slide = slides->Append();
    slide->SetCallLogging(false);
    return slide;
}

std::int32_t BareRead(IDispatch* dispatch) {
    OLECHAR name[] = u"SlideIndex";
    LPOLESTR names[1] = {name};
    DISPID id;
    dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    VARIANT result;
    EXCEPINFO excepInfo{};
    UINT argErr = 0;
    dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, &excepInfo, &argErr);
    return result.lVal;
}

void BareDispatchRead(benchmark::State& state) {
    auto slide = MakeSlide();
    for (auto _ : state)
        benchmark::DoNotOptimize(BareRead(slide->dispatch()));
}

void ComWrapperRead(benchmark::State& state) {
    auto slide = MakeSlide();
    ComWrapper wrapper("CSlide", slide->unknown());
    for (auto _ : state)
        benchmark::DoNotOptimize(wrapper.GetLong("SlideIndex"));
}

// The two reads timed in alternating rounds, so that load on the machine falls on both alike; the median
// of the per-round ratios.
double InterleavedRatio() {
    auto slide = MakeSlide();
    ComWrapper wrapper("CSlide", slide->unknown());
    constexpr int kRounds = 41;
    constexpr int kCalls = 20000;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(BareRead(slide->dispatch()));
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(wrapper.GetLong("SlideIndex"));
        const auto t2 = std::chrono::steady_clock::now();
        ratios.push_back(std::chrono::duration<double>(t2 - t1).count() /
                         std::chrono::duration<double>(t1 - t0).count());
    }
    std::nth_element(ratios.begin(), ratios.begin() + kRounds / 2, ratios.end());
    return ratios[kRounds / 2];
}

BENCHMARK(BareDispatchRead);
BENCHMARK(ComWrapperRead);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions, the median stands for the benchmark.
        for (const auto& run : runs)
            if (run.aggregate_name.empty() || run.aggregate_name == "median")
                nanos_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Both sides ran only when the filter chose both.
    bool complete() const { return nanos_.contains("ComWrapperRead") && nanos_.contains("BareDispatchRead"); }
    double ratio() const { return nanos_.at("ComWrapperRead") / nanos_.at("BareDispatchRead"); }

  private:
    std::map<std::string, double> nanos_;
};

}  // namespace

int main(int argc, char** argv) {
    if (CoInitializeRuntime() != S_OK)
        return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!reporter.complete())
        return 0;
    std::printf("ComWrapper property read / bare GetIDsOfNames+Invoke, run separately: %.2fx\n",
                reporter.ratio());
    tavit::bench::print_goal(
        "ComWrapper property read / bare GetIDsOfNames+Invoke, interleaved (median of 41 rounds)",
        InterleavedRatio(), tavit::bench::at_most(1.5));
    return 0;
}
