// The details text's first screen and its whole shaping, for a report of 64 KB without a break opportunity
// (a percent-encoded folder name), in the details' monospaced font at the box's width (288 points less the
// padding). Headless: Pango's own font map, no display.
//
// The baseline, measured in the same run and alternating with the subject: the whole report shaped once as
// one unwrapped Pango line, with its break attributes (what drawing it took before it was shaped in pieces,
// and the least the text system does to know every character's width).
// - first screen: the text split, its first piece shaped and its lines wrapped: what the first frame of the
//   details sheet waits for. Goal: at most a quarter of the baseline; the time itself is reported beside it
//   (a frame is 16.7 ms).
// - whole, in pieces: every piece shaped and the lines wrapped once more after each (as the widget does while
//   the main loop is idle). Goal: at most 1.5 times the baseline.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tavit/bench/Goal.h"
#include "tavit/bench/Quick.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/gtk/ShapedText.h"

namespace {

using tavit::platform::gtk::GObjectRef;
using tavit::platform::gtk::ShapedText;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = (288 - 16) * PANGO_SCALE;

std::string report() {
    std::string text = "[Tavit for Mac v1.2.3, instance ID: 0f1e]\n";
    while (text.size() < 64 * 1024) {
        text += "%E6%96%87";
    }
    return text;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ShapedText(benchmark::State& state) {
    const std::string text = report();
    PangoFontDescription* font = pango_font_description_from_string("Monospace 11");
    const auto context =
        GObjectRef<PangoContext>::adopt(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    std::vector<double> first;
    std::vector<double> whole;
    std::vector<double> baseline;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            const auto layout = GObjectRef<PangoLayout>::adopt(pango_layout_new(context.get()));
            pango_layout_set_font_description(layout.get(), font);
            pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
            pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
            int count = 0;
            benchmark::DoNotOptimize(pango_layout_get_log_attrs_readonly(layout.get(), &count));
            benchmark::DoNotOptimize(pango_layout_get_line_readonly(layout.get(), 0));
        }
        baseline.push_back(seconds_since(start));

        start = Clock::now();
        {
            ShapedText shaped(text);
            shaped.shape_piece(context.get(), font);
            shaped.wrap(kWidth);
            benchmark::DoNotOptimize(shaped.lines().size());
        }
        first.push_back(seconds_since(start));

        start = Clock::now();
        {
            ShapedText shaped(text);
            while (!shaped.shaped_whole()) {
                shaped.shape_piece(context.get(), font);
                shaped.wrap(kWidth);
            }
            benchmark::DoNotOptimize(shaped.lines().size());
        }
        whole.push_back(seconds_since(start));
    }
    pango_font_description_free(font);
    const double base = median(baseline);
    state.counters["baseline_ms"] = base * 1000;
    state.counters["first_screen_ms"] = median(first) * 1000;
    state.counters["first_screen_ratio"] = median(first) / base;
    state.counters["whole_in_pieces_ratio"] = median(whole) / base;
    tavit::bench::set_goal(state, "first_screen_ratio", tavit::bench::at_most(0.25));
    tavit::bench::set_goal(state, "whole_in_pieces_ratio", tavit::bench::at_most(1.5));
}
BENCHMARK(BM_ShapedText)->Iterations(tavit::bench::iterations(40))->Unit(benchmark::kMillisecond);

}  // namespace

TAVIT_BENCHMARK_MAIN();
