// One ComWrapper property read on a stand-in object, against a bare GetIDsOfNames + Invoke of the same
// member on the same object in the same run. Prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "tavit/native/ComWrapper.h"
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

void BareDispatchRead(benchmark::State& state) {
    auto slide = MakeSlide();
    IDispatch* dispatch = slide->dispatch();
    for (auto _ : state) {
        OLECHAR name[] = u"SlideIndex";
        LPOLESTR names[1] = {name};
        DISPID id;
        dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
        DISPPARAMS params{nullptr, nullptr, 0, 0};
        VARIANT result;
        EXCEPINFO excepInfo{};
        UINT argErr = 0;
        dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, &excepInfo, &argErr);
        benchmark::DoNotOptimize(result.lVal);
    }
}

void ComWrapperRead(benchmark::State& state) {
    auto slide = MakeSlide();
    ComWrapper wrapper("CSlide", slide->unknown());
    for (auto _ : state) benchmark::DoNotOptimize(wrapper.GetLong("SlideIndex"));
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
    double ratio() const { return nanos_.at("ComWrapperRead") / nanos_.at("BareDispatchRead"); }

private:
    std::map<std::string, double> nanos_;
};

}  // namespace

int main(int argc, char** argv) {
    if (CoInitializeRuntime() != S_OK) return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("ComWrapper property read / bare GetIDsOfNames+Invoke: %.2fx (target: at most 1.50x)\n",
                reporter.ratio());
    return 0;
}
