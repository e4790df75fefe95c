// The details text's first screen and its whole shaping, in the details' monospaced font at the box's width
// (288 points less the padding). Headless: Pango's own font map, no display. Two reports of 64 KB: one
// without a break opportunity (a percent-encoded folder name), and an ordinary one of short log lines (about
// 110 bytes each, a paragraph per line).
//
// The baseline, measured in the same run and alternating with the subject: the same report shaped once as
// one unwrapped Pango line, with its break attributes (what drawing it took before it was shaped in pieces,
// and the least the text system does to know every character's width).
// - first screen: the text split, its first piece shaped and its lines wrapped: what the first frame of the
//   details sheet waits for. Goal: at most a quarter of the baseline; the time itself is reported beside it
//   (a frame is 16.7 ms).
// - whole, in pieces: every piece shaped and the lines wrapped once more after each (as the widget does while
//   the main loop is idle). Goal: at most 1.5 times the baseline.
// - growth: the ordinary report at 64 and 256 KB, the time per byte of the larger over the smaller's, for the
//   whole in pieces (`growth_per_byte`) and for the baseline beside it. Work in proportion to the size reads
//   1x; goal: at most 1.3x.
// - first screen of a report of 1 MB of mostly empty lines (a line of text every 64 empty ones): what
//   the first frame waits for, against 16.7 ms (a frame). Goal: at most one frame.
// - first screen of reports of line breaks only: line feeds, CR LF, and a space before each line feed, at
//   64 KB, 128 KB and 1 MiB (the details sheet's bound): each against a frame, and the worst of the nine.
//   Goal: at most one frame each.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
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
constexpr const char* kHeader = "[Tavit for Mac v1.2.3, instance ID: 0f1e]\n";

std::string unbreakable_report() {
    std::string text = kHeader;
    while (text.size() < 64 * 1024) {
        text += "%E6%96%87";
    }
    return text;
}

// Lines of a log as a report carries them: a time, a level, a source and a message of varying length.
std::string short_lines_report(std::size_t bytes) {
    const char* messages[] = {
        "Request to the service ended with status 500 after 1.2 s",
        "Retrying the download of the add-in package (attempt 2 of 3)",
        "The installation folder is not writable by this user",
        "Checked the signature of the package: valid",
        "Closing the connection to the service",
    };
    std::string text = kHeader;
    for (int line = 0; text.size() < bytes; ++line) {
        text.append("2026-12-17 06:00:")
            .append(std::to_string(10 + line % 50))
            .append(".123 +0000 [info] installer: ")
            .append(messages[line % 5])
            .append("\n");
    }
    return text;
}

// `bytes` of mostly empty lines: a log line after every 64 line feeds.
std::string mostly_empty_report(std::size_t bytes) {
    std::string text = kHeader;
    while (text.size() < bytes) {
        text.append(64, '\n').append("2026-12-17 06:00:10.123 +0000 [info] installer: still waiting\n");
    }
    return text;
}

// `bytes` of `line` again and again: a report of line breaks only.
std::string repeated_report(std::string_view line, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes) {
        text.append(line);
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

class Shaping {
  public:
    Shaping()
        : font_(pango_font_description_from_string("Monospace 11")),
          context_(GObjectRef<PangoContext>::adopt(
              pango_font_map_create_context(pango_cairo_font_map_get_default()))) {}
    ~Shaping() { pango_font_description_free(font_); }
    Shaping(const Shaping&) = delete;
    Shaping& operator=(const Shaping&) = delete;

    double baseline(const std::string& text) const {
        const auto start = Clock::now();
        const auto layout = GObjectRef<PangoLayout>::adopt(pango_layout_new(context_.get()));
        pango_layout_set_font_description(layout.get(), font_);
        pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
        pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
        int count = 0;
        benchmark::DoNotOptimize(pango_layout_get_log_attrs_readonly(layout.get(), &count));
        benchmark::DoNotOptimize(pango_layout_get_line_readonly(layout.get(), 0));
        return seconds_since(start);
    }

    double first_screen(const std::string& text) const {
        const auto start = Clock::now();
        ShapedText shaped(text);
        shaped.shape_piece(context_.get(), font_);
        shaped.wrap(kWidth);
        benchmark::DoNotOptimize(shaped.lines().size());
        return seconds_since(start);
    }

    double whole(const std::string& text) const {
        const auto start = Clock::now();
        ShapedText shaped(text);
        while (!shaped.shaped_whole()) {
            shaped.shape_piece(context_.get(), font_);
            shaped.wrap(kWidth);
        }
        benchmark::DoNotOptimize(shaped.lines().size());
        return seconds_since(start);
    }

  private:
    PangoFontDescription* font_;
    GObjectRef<PangoContext> context_;
};

// Each of `steps` timed once an iteration, one after the other (subject and baseline alternating): the median
// time of each, in seconds.
template <std::size_t N>
std::array<double, N> medians(benchmark::State& state, const std::array<std::function<double()>, N>& steps) {
    std::array<std::vector<double>, N> times;
    for (auto _ : state) {
        for (std::size_t i = 0; i < N; ++i) {
            times[i].push_back(steps[i]());
        }
    }
    std::array<double, N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        result[i] = median(times[i]);
    }
    return result;
}

void first_and_whole(benchmark::State& state, const std::string& text) {
    const Shaping shaping;
    const auto [base, first, whole] =
        medians<3>(state, {[&] { return shaping.baseline(text); }, [&] { return shaping.first_screen(text); },
                           [&] { return shaping.whole(text); }});
    state.counters["baseline_ms"] = base * 1000;
    state.counters["first_screen_ms"] = first * 1000;
    state.counters["first_screen_ratio"] = first / base;
    state.counters["whole_in_pieces_ratio"] = whole / base;
    tavit::bench::set_goal(state, "first_screen_ratio", tavit::bench::at_most(0.25));
    tavit::bench::set_goal(state, "whole_in_pieces_ratio", tavit::bench::at_most(1.5));
}

void BM_ShapedText(benchmark::State& state) {
    first_and_whole(state, unbreakable_report());
}
BENCHMARK(BM_ShapedText)->Iterations(tavit::bench::iterations(40))->Unit(benchmark::kMillisecond);

void BM_ShapedTextShortLines(benchmark::State& state) {
    first_and_whole(state, short_lines_report(64 * 1024));
}
BENCHMARK(BM_ShapedTextShortLines)->Iterations(tavit::bench::iterations(40))->Unit(benchmark::kMillisecond);

void BM_ShapedTextGrowth(benchmark::State& state) {
    const Shaping shaping;
    const std::string small = short_lines_report(64 * 1024);
    const std::string large = short_lines_report(256 * 1024);
    const auto [base_small, whole_small, base_large, whole_large] =
        medians<4>(state, {[&] { return shaping.baseline(small); }, [&] { return shaping.whole(small); },
                           [&] { return shaping.baseline(large); }, [&] { return shaping.whole(large); }});
    const double bytes = static_cast<double>(large.size()) / static_cast<double>(small.size());
    state.counters["whole_64k_ms"] = whole_small * 1000;
    state.counters["whole_256k_ms"] = whole_large * 1000;
    state.counters["baseline_growth_per_byte"] = base_large / base_small / bytes;
    state.counters["growth_per_byte"] = whole_large / whole_small / bytes;
    tavit::bench::set_goal(state, "growth_per_byte", tavit::bench::at_most(1.3));
}
BENCHMARK(BM_ShapedTextGrowth)->Iterations(tavit::bench::iterations(20))->Unit(benchmark::kMillisecond);

void BM_ShapedTextMostlyEmptyLines(benchmark::State& state) {
    const Shaping shaping;
    const std::string report = mostly_empty_report(1024 * 1024);
    const auto [first] = medians<1>(state, {[&] { return shaping.first_screen(report); }});
    state.counters["first_screen_ms"] = first * 1000;
    state.counters["first_screen_vs_frame"] = first / (1.0 / 60);
    tavit::bench::set_goal(state, "first_screen_vs_frame", tavit::bench::at_most(1.0));
}
BENCHMARK(BM_ShapedTextMostlyEmptyLines)
    ->Iterations(tavit::bench::iterations(20))
    ->Unit(benchmark::kMillisecond);

void BM_ShapedTextLineBreaksOnly(benchmark::State& state) {
    const Shaping shaping;
    const struct {
        const char* name;
        std::string_view line;
    } kinds[] = {{"lf", "\n"}, {"crlf", "\r\n"}, {"space_lf", " \n"}};
    const struct {
        const char* name;
        std::size_t bytes;
    } sizes[] = {{"64k", 64 * 1024}, {"128k", 128 * 1024}, {"1mib", 1024 * 1024}};
    std::vector<std::string> reports;
    std::vector<std::string> names;
    for (const auto& kind : kinds) {
        for (const auto& size : sizes) {
            reports.push_back(repeated_report(kind.line, size.bytes));
            names.push_back(std::string(kind.name) + "_" + size.name + "_first_screen_ms");
        }
    }
    std::array<std::function<double()>, 9> steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i] = [&shaping, &reports, i] { return shaping.first_screen(reports[i]); };
    }
    const std::array<double, 9> firsts = medians<9>(state, steps);
    double worst = 0;
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        state.counters[names[i]] = firsts[i] * 1000;
        worst = std::max(worst, firsts[i]);
    }
    state.counters["worst_first_screen_vs_frame"] = worst / (1.0 / 60);
    tavit::bench::set_goal(state, "worst_first_screen_vs_frame", tavit::bench::at_most(1.0));
}
BENCHMARK(BM_ShapedTextLineBreaksOnly)
    ->Iterations(tavit::bench::iterations(20))
    ->Unit(benchmark::kMillisecond);

}  // namespace

TAVIT_BENCHMARK_MAIN();
