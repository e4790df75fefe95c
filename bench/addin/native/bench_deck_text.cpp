// The deck-text export of a 500-slide deck (20 shapes and a notes text per slide) on the stand-in, against a
// walk of the same stand-in objects in C++ that builds the same document without Automation calls, in the
// same run. Prints the ratio of the two and the number of Automation calls one export makes. On a busy
// machine run it with --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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

constexpr int kSlides = 500;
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

void BuildDeck(ppt::Presentation& deck) {
    for (int i = 1; i <= kSlides; ++i) {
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
                    for (int c = 1; c <= table->grid().columns; ++c)
                        text += table->CellShape(r, c).text() + '\t';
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
                if (shape->HasTextFrame())
                    notes += shape->text() + '\n';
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

struct Fixture {
    ppt::Ref<ppt::Application> app = ppt::Make<ppt::Application>();
    ppt::Ref<ppt::Presentation> deck = app->presentations().Add("/Users/p/Conference.pptx");
    std::uint64_t id = 0;

    Fixture() {
        BuildDeck(*deck);
        HostInfoResult info{};
        if (Bridge_OnConnectionNative(app->unknown(), &info) != S_OK)
            std::abort();
        std::free(info.name);
        std::free(info.version);
        std::free(info.build);
        if (Bridge_OnPresentationOpenNative(deck->unknown(), &id) != S_OK)
            std::abort();
        SetCallLogging(false);
    }

    void SetCallLogging(bool on) {
        ForEachObject(*deck, [on](ppt::DispatchObject& o) {
            o.SetCallLogging(on);
            o.ClearCallLog();
        });
    }

    std::string Export() const {
        char* json = nullptr;
        if (VeVezovBridge_GetPresentationAiModelData_Native(id, &json) != S_OK)
            std::abort();
        std::string text(json);
        std::free(json);
        return text;
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void DirectModelWalk(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(DirectWalk(*f.deck));
}

void DeckTextExport(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.Export());
}

BENCHMARK(DirectModelWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(DeckTextExport)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions, the median stands for the benchmark.
        for (const auto& run : runs)
            if (run.aggregate_name.empty() || run.aggregate_name == "median")
                nanos_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    bool complete() const { return nanos_.count("DeckTextExport") && nanos_.count("DirectModelWalk"); }
    double ratio() const { return nanos_.at("DeckTextExport") / nanos_.at("DirectModelWalk"); }

  private:
    std::map<std::string, double> nanos_;
};

// Every Invoke the wrappers make is logged at debug level in "com"; one export with that log captured counts
// them. The stand-in's call logs of the deck's objects give the calls they answered.
void ReportCalls(Fixture& f) {
    std::size_t invokes = 0;
    {
        tavit::platform::oslog::ScopedOsLogCapture capture(tavit::platform::oslog::OsLogType::Debug);
        f.SetCallLogging(true);
        f.Export();
        for (const std::string& message : capture.sink().Messages("com"))
            if (std::string_view(message).starts_with("    Invoking "))
                ++invokes;
    }
    std::size_t answered = 0;
    ForEachObject(*f.deck, [&](ppt::DispatchObject& o) { answered += o.calls().size(); });
    f.SetCallLogging(false);
    const std::size_t shapes = static_cast<std::size_t>(kSlides) * 20;
    std::printf(
        "Automation calls per export: %zu (%.1f per shape, %zu answered by the deck's lasting objects)\n",
        invokes, static_cast<double>(invokes) / static_cast<double>(shapes), answered);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Fixture& f = TheFixture();
    if (f.Export() != DirectWalk(*f.deck)) {
        std::fprintf(stderr, "the export and the direct walk disagree\n");
        return 1;
    }
    ReportCalls(f);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.complete())
        std::printf("Deck-text export / direct walk of the model: %.1fx\n", reporter.ratio());
    if (Bridge_OnPresentationCloseNative(f.deck->unknown(), false) != S_OK)
        return 1;
    Bridge_OnDisconnectionNative();
    return 0;
}
