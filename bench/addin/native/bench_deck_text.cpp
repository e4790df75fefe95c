// The deck-text export of decks of 100, 500 and 2,000 slides (20 shapes and a notes text per slide) on the
// stand-in, against a walk of the same stand-in objects in C++ that builds the same document without
// Automation calls, alternating in the same run. Prints, per size, the median of the ratios beside its goal
// (at most 2x at every size) and the number of Automation calls one export makes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tavit/bench/Goal.h"
#include "tavit/bench/Quick.h"
#include "tavit/native/com/NativeLog.h"
#include "tavit/native/exports/DeckTextNatives.h"
#include "tavit/native/exports/NativeExports.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/oslog/OsLog.h"
#include "tavit/standins/powerpoint/PowerPoint.h"

namespace ppt = tavit::standins::powerpoint;
using namespace tavit::native;
using nlohmann::json;

namespace {

constexpr ppt::Bounds kBox{10, 10, 200, 100};

// Every stand-in object of the deck that answers calls, so that call logging can be switched for all.
void ForEachObject(ppt::Presentation& deck, const std::function<void(ppt::DispatchObject&)>& visit) {
    const std::function<void(ppt::Shape&)> shape = [&](ppt::Shape& s) {
        visit(s);
        visit(s.tags());
        if (s.HasTextFrame()) {
            visit(s.textFrame());
            visit(s.textFrame().textRange());
            visit(s.textFrame2());
            visit(s.textFrame2().textRange());
        }
        if (ppt::PlaceholderFormat* format = s.placeholderFormat())
            visit(*format);
        if (ppt::Table* table = s.table()) {
            visit(*table);
            visit(table->rows());
            visit(table->columns());
            for (const auto& cell : table->grid().cells)
                shape(*cell);
        }
        if (ppt::SmartArt* smartArt = s.smartArt()) {
            visit(*smartArt);
            visit(smartArt->allNodes());
            for (const auto& node : smartArt->allNodes().items()) {
                visit(*node);
                for (const auto& nodeShape : node->shapes())
                    shape(*nodeShape);
            }
        }
    };
    visit(deck);
    visit(deck.slides());
    for (const auto& slide : deck.slides().items()) {
        for (ppt::Slide* page : {slide.get(), &slide->notesPage()}) {
            visit(*page);
            visit(page->shapes());
            visit(page->tags());
            visit(page->slideShowTransition());
            for (const auto& s : page->shapes().items())
                shape(*s);
        }
    }
}

void BuildDeck(ppt::Presentation& deck, int slides) {
    for (int i = 1; i <= slides; ++i) {
        ppt::Slide& slide = *deck.slides().Append();
        ppt::Shapes& shapes = slide.shapes();
        shapes.AddPlaceholder(ppt::ppPlaceholderTitle, kBox, fmt::format("Quarterly review, part {}", i));
        shapes.AddPlaceholder(ppt::ppPlaceholderBody, kBox, "Revenue grew\nCosts fell\nMargin — up 3 %");
        for (int k = 1; k <= 14; ++k)
            shapes.AddTextbox(kBox, fmt::format("Point {} of slide {}", k, i));
        shapes.AddPicture("/tmp/chart.png", kBox);
        shapes.AddPicture("/tmp/team.png", kBox)->SetAlternativeText("The team on stage");
        ppt::Table& table = *shapes.AddTable(3, 3, kBox)->table();
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 3; ++c)
                table.CellShape(r, c).SetText(fmt::format("R{}C{}", r, c));
        ppt::SmartArt& smartArt = *shapes.AddSmartArt(kBox)->smartArt();
        smartArt.AddNode("Plan");
        smartArt.AddNode("Build");
        smartArt.AddNode("Ship");
        slide.SetNotesText(fmt::format("Remember to thank the team for slide {}", i));
        slide.SetHidden(i % 10 == 0);
        if (i % 25 == 0)
            slide.tags().Set("TAVIT_TYPE", "TavitPoll");
    }
}

json Content(const std::string& type, std::string text) {
    json item = json::object();
    item["text"] = std::move(text);
    item["type"] = type;
    return item;
}

const std::string& TypeName(const std::map<std::int32_t, std::string>& table, std::int32_t key) {
    static const std::string unknown = "Unknown";
    const auto found = table.find(key);
    return found != table.end() ? found->second : unknown;
}

// The same document, read from the C++ model.
std::string DirectWalk(ppt::Presentation& deck) {
    static const std::map<std::int32_t, std::string> shapeNames = {{1, "AutoShape"},         {13, "Image"},
                                                                   {17, "Text box"},         {19, "Table"},
                                                                   {24, "SmartArt graphic"}, {28, "Graphic"}};
    static const std::map<std::int32_t, std::string> placeholderNames = {{1, "Title"}, {2, "Body"}};
    json slides = json::array();
    for (const auto& slide : deck.slides().items()) {
        json content = json::array();
        for (const auto& shape : slide->shapes().items()) {
            const std::string& type =
                shape->Type() == ppt::msoPlaceholder
                    ? (shape->placeholderFormat()->type() == ppt::ppPlaceholderObject
                           ? TypeName(shapeNames, shape->placeholderFormat()->containedType())
                           : TypeName(placeholderNames, shape->placeholderFormat()->type()))
                    : TypeName(shapeNames, shape->Type());
            if (shape->HasTextFrame()) {
                content.push_back(Content(type, shape->text()));
            } else if (ppt::SmartArt* smartArt = shape->smartArt()) {
                for (const auto& node : smartArt->allNodes().items()) {
                    ppt::Shape& first = *node->shapes().front();
                    if (!first.text().empty())
                        content.push_back(Content(TypeName(shapeNames, first.Type()), first.text()));
                    else if (node->shapes().size() == 2 && !node->shapes()[1]->alternativeText().empty())
                        content.push_back(Content("Image", node->shapes()[1]->alternativeText()));
                }
            } else if (ppt::Table* table = shape->table()) {
                std::string text;
                for (int r = 1; r <= table->grid().rows; ++r) {
                    for (int c = 1; c <= table->grid().columns; ++c) {
                        text += table->CellShape(r, c).text();
                        text += '\t';
                    }
                    text += '\n';
                }
                content.push_back(Content(type, std::move(text)));
            } else {
                content.push_back(Content(type, shape->alternativeText()));
            }
        }
        std::string notes;
        if (slide->hasNotesPage())
            for (const auto& shape : slide->notesPage().shapes().items())
                if (shape->HasTextFrame()) {
                    notes += shape->text();
                    notes += '\n';
                }
        json object = json::object();
        object["id"] = std::to_string(slide->slideId());
        object["presenterNotes"] = std::move(notes);
        object["isSkipped"] = slide->hidden();
        object["isPlaceholderSlide"] = slide->tags().Get("TAVIT_TYPE").value_or("") != "";
        object["content"] = std::move(content);
        slides.push_back(std::move(object));
    }
    json document;
    document["presentationTitle"] = deck.name();
    document["slides"] = std::move(slides);
    document["platform"] = "powerpoint";
    document["version"] = 1;
    return document.dump(-1, ' ', false, json::error_handler_t::strict);
}

// PowerPoint with the add-in connected, once for the process.
struct Host {
    ppt::Ref<ppt::Application> app = ppt::Make<ppt::Application>();

    Host() {
        HostInfoResult info{};
        if (Bridge_OnConnectionNative(app->unknown(), &info) != S_OK)
            std::abort();
        std::free(info.name);
        std::free(info.version);
        std::free(info.build);
    }
};

Host& TheHost() {
    static Host host;
    return host;
}

// A deck of `slides` slides, open in the add-in.
struct Fixture {
    int slides;
    ppt::Ref<ppt::Presentation> deck;
    std::uint64_t id = 0;

    explicit Fixture(int count)
        : slides(count),
          deck(TheHost().app->presentations().Add(fmt::format("/Users/p/Conference {}.pptx", count))) {
        BuildDeck(*deck, slides);
        if (Bridge_OnPresentationOpenNative(deck->unknown(), &id) != S_OK)
            std::abort();
        // The objects the model makes while it answers (a table's cells, a notes page's range) as well.
        ppt::DispatchObject::SetCallLoggingOfNewObjects(false);
        SetCallLogging(false);
    }
    ~Fixture() {
        if (Bridge_OnPresentationCloseNative(deck->unknown(), false) != S_OK)
            std::abort();
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    void SetCallLogging(bool on) {
        ForEachObject(*deck, [on](ppt::DispatchObject& o) {
            o.SetCallLogging(on);
            o.ClearCallLog();
        });
    }

    // The text as the native hands it out, on the C heap; the baseline's is its own string, and neither
    // copies it again.
    std::unique_ptr<char, decltype(&std::free)> Export() const {
        char* json = nullptr;
        if (VeVezovBridge_GetPresentationAiModelData_Native(id, &json) != S_OK)
            std::abort();
        return {json, &std::free};
    }
};

// Every Invoke the wrappers make is logged at debug level in "com"; one export with that log captured counts
// them. The stand-in's call logs of the deck's objects give the calls they answered.
double CallsPerShape(Fixture& f) {
    std::size_t invokes = 0;
    {
        tavit::platform::oslog::ScopedOsLogCapture capture(tavit::platform::oslog::OsLogType::Debug);
        f.SetCallLogging(true);
        f.Export();
        for (const std::string& message : capture.sink().Messages("com"))
            if (std::string_view(message).starts_with("    Invoking "))
                ++invokes;
    }
    f.SetCallLogging(false);
    const std::size_t shapes = static_cast<std::size_t>(f.slides) * 20;
    return static_cast<double>(invokes) / static_cast<double>(shapes);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
    int slides;
    double ratio;
    double callsPerShape;
};
std::vector<Figures> g_figures;

// The export and the direct walk alternate inside every iteration, so a change of machine load hits both
// alike, and take turns at going first.
void BM_DeckTextExport_vs_DirectWalk(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    if (std::string_view(f.Export().get()) != DirectWalk(*f.deck)) {
        state.SkipWithError("the export and the direct walk disagree");
        return;
    }
    std::vector<double> ratios;
    double subject_ns = 0;
    double baseline_ns = 0;
    const auto timed = [](const auto& work) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(work());
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    };
    bool subjectFirst = true;
    for (auto _ : state) {
        // Whichever runs second finds the deck's objects in the caches the first left: the order alternates,
        // so that neither side is always the one that profits.
        double subject = 0;
        double baseline = 0;
        if (subjectFirst) {
            subject = timed([&] { return f.Export(); });
            baseline = timed([&] { return DirectWalk(*f.deck); });
        } else {
            baseline = timed([&] { return DirectWalk(*f.deck); });
            subject = timed([&] { return f.Export(); });
        }
        subjectFirst = !subjectFirst;
        subject_ns += subject;
        baseline_ns += baseline;
        ratios.push_back(subject / baseline);
    }
    // Counted after the timed runs: the call logs and the captured log lines it fills and frees would leave
    // the heap in pieces for whatever runs after it, the export and the baseline alike.
    const double calls = CallsPerShape(f);
    const double n = static_cast<double>(state.iterations());
    state.counters["subject_ns"] = subject_ns / n;
    state.counters["baseline_ns"] = baseline_ns / n;
    state.counters["ratio"] = Median(ratios);
    state.counters["calls_per_shape"] = calls;
    g_figures.push_back({f.slides, Median(ratios), calls});
}

// More iterations for the smaller decks, whose exports take a few milliseconds: a median of a few
// short runs on a loaded machine says little.
BENCHMARK(BM_DeckTextExport_vs_DirectWalk)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tavit::bench::iterations(41, 1));
BENCHMARK(BM_DeckTextExport_vs_DirectWalk)
    ->Arg(500)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tavit::bench::iterations(21, 1));
BENCHMARK(BM_DeckTextExport_vs_DirectWalk)
    ->Arg(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tavit::bench::iterations(11, 1));

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TheHost();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf(
        "\nDeck-text export against the direct walk of the model (medians of the same-run ratios):\n");
    for (const Figures& f : g_figures)
        std::printf("  %4d slides: %.2fx, %.1f Automation calls per shape\n", f.slides, f.ratio,
                    f.callsPerShape);
    for (const Figures& f : g_figures)
        tavit::bench::print_goal("deck-text export / direct walk, " + std::to_string(f.slides) + " slides",
                                 f.ratio, tavit::bench::at_most(2));
    Bridge_OnDisconnectionNative();
    return 0;
}
