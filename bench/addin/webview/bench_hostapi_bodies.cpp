// What a page's bodies cost PowerPoint's main loop: each body posted to the sidebar's real host API, over its
// production delegate and the native bridge on a stand-in deck, in a process of its own (started by fork and
// exec, its peak read by wait4). The child runs the production main loop (GlibMainExecutor on a GLib context)
// beside a stand-in of the toolkit's frame clock (a source at GTK's redraw priority, G_PRIORITY_HIGH_IDLE +
// 20, ready every 16 ms), and reports from the post to the last answer: the loop's processor time (the
// thread's own time, which other processes do not stretch; not its waits for the pool), its longest turn (one
// iteration of the context), the longest the loop worked between two redraws, how many turns the calls took
// and the log lines they wrote; the parent reads the child's peak memory and the peak of the same child set
// up without posting. Bodies are read on a pool of two threads, as the add-in reads them. Goals: no turn of
// the main loop over 100 ms and no more than 100 ms of its work between two redraws, for any body a page may
// post (8 MiB at most): the hostile ones, and the largest legitimate calls whose natives' work grows with
// their lists, over a deck of 10,000 slides, alone, four waiting on one page, and two and two on two panes of
// one deck (NativeBridge::kMainLoopTurn), and a read of the deck's 10,000 slides with timelines right after
// the update that wrote them, from a second pane; the longest turn in which a call was answered (its answer's
// text made before it); how long one of the add-in's own views, changed every 50 ms, waited for its draw
// (an idle at GLib's high idle priority, where they draw), in the loop's processor time; and the memory a
// page's waiting bodies hold (its bound, 16 MiB, of legitimate bodies waiting for the deck) about their
// bytes. The deck's reads at 1,000, 10,000 and 20,000 slides, and its text export at 1,000 and 10,000 slides
// of text, show the loop's work per slide (main_us_per_slide), which stays flat when a read grows with the
// deck and no faster. The stand-in deck keeps no log of its calls here, so that the turns timed are the
// add-in's work.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tavit/addin/hostapi/SidebarHostApiDelegateReal.h"
#include "tavit/addin/webview/SidebarHostApi.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/FifoLock.h"
#include "tavit/async/Gate.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/bench/Goal.h"
#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/config/Deployment.h"
#include "tavit/log/LogHandler.h"
#include "tavit/log/LoggingSystem.h"
#include "tavit/log/MultiplexLogHandler.h"
#include "tavit/native/com/HostRuntime.h"
#include "tavit/native/com/NativeLog.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/standins/powerpoint/PowerPoint.h"
#include "tavit/system/Clocks.h"
#include "tavit/testing/PageBodies.h"
#include "tavit/webkitgtk/ScriptReplies.h"

namespace {

namespace ppt = tavit::standins::powerpoint;
namespace pw = tavit::platform::webview;
namespace webview = tavit::addin::webview;
using tavit::testing::jsonArray;
using tavit::testing::slideUpdate;

constexpr std::size_t kLongestBody = std::size_t{8} << 20;

// --- Bodies --------------------------------------------------------------------------------------------

// An object of as many members `member(i)` makes as fit in `bytes`.
std::string objectOf(std::size_t bytes, const std::function<std::string(std::size_t)>& member) {
    std::string text = "{";
    for (std::size_t i = 0;; ++i) {
        std::string next = (i > 0 ? "," : "") + member(i);
        if (text.size() + next.size() + 1 > bytes) {
            break;
        }
        text += next;
    }
    return text + "}";
}

// A short key of letters for `i`.
std::string shortKey(std::size_t i) {
    std::string key;
    do {
        key += static_cast<char>('a' + i % 26);
        i /= 26;
    } while (i > 0);
    return key;
}

std::string emptyTimelines(std::size_t slides, std::size_t steps) {
    const std::string timeline = jsonArray(steps, [](std::size_t) { return std::string("{}"); });
    return R"({"updates":)" +
           jsonArray(slides,
                     [&](std::size_t i) {
                         return R"({"id":")" + std::to_string(256 + i) + R"(","timeline":)" + timeline + "}";
                     }) +
           "}";
}

struct Case {
    const char* name;
    const char* method;
    std::function<std::string()> body;
    // The deck's slides (SlideIDs from 256).
    std::size_t deckSlides = 3;
    // Every logger writes through the add-in's own handlers (console, OS log, the dated file in a folder of
    // its own) at their default level, debug, besides the count.
    bool addinLogs = false;
    // How many times the body is posted, and over how many panes of the deck (in turn: 0, 1, 0, 1...).
    int posts = 1;
    int panes = 1;
    // The deck is held while the bodies are posted and read as far as they are before the deck: the
    // process's memory is measured then, against the bodies' bytes.
    bool waitingBytes = false;
    // A call posted right after the bodies, from the last pane, and answered last.
    const char* thenMethod = nullptr;
    std::function<std::string()> thenBody = {};
    // Rounds of the bodies posted and the page's calls stopped (HostApi::end, as a closed, reloaded or
    // navigated pane stops them) once the first holds the deck and the others wait for it; then one more
    // call, which is answered. The process's memory is measured before and after the rounds.
    int stopRounds = 0;
    // Each slide of the deck has a text box and speaker notes, as the deck's text export reads them.
    bool textDeck = false;
};

std::string updates(std::size_t slides, std::size_t steps) {
    return R"({"updates":)" +
           jsonArray(slides,
                     [steps](std::size_t i) { return slideUpdate(256 + static_cast<long long>(i), steps); }) +
           "}";
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all{
        {"updateSlides_10000_slides_of_100_empty_steps", "updateSlides",
         [] { return emptyTimelines(10'000, 100); }},
        {"updateSlides_10001_slides_of_60_empty_steps", "updateSlides",
         [] { return emptyTimelines(10'001, 60); }},
        // The most slides and timeline steps one call may carry, for a deck of three slides.
        {"updateSlides_10000_slides_of_10_empty_steps", "updateSlides",
         [] { return emptyTimelines(10'000, 10); }},
        {"updateSlides_10001_slides_of_4_empty_steps", "updateSlides",
         [] { return emptyTimelines(10'001, 4); }},
        {"addPresentationTags_8MiB_of_tags", "addPresentationTags",
         [] {
             return objectOf(kLongestBody,
                             [](std::size_t i) { return "\"T" + std::to_string(i) + "\":\"v\""; });
         }},
        {"getPresentation_8MiB_object_of_short_keys", "getPresentation",
         [] {
             const std::string head = R"({"withoutSlides":true,"x":)";
             return head +
                    objectOf(kLongestBody - head.size() - 1,
                             [](std::size_t i) { return "\"" + shortKey(i) + "\":0"; }) +
                    "}";
         }},
        {"getPresentationTags_8MiB_of_blanks_then_a_fault", "getPresentationTags",
         [] { return "[" + std::string(kLongestBody - 3, ' ') + "x]"; }},
        {"getSlidesContent_10000_empty_objects", "getSlidesContent",
         [] {
             return R"({"withoutControlCharacters":true,"slides":)" +
                    jsonArray(10'000, [](std::size_t) { return std::string("{}"); }) + "}";
         }},
        {"updateSlides_10000_slides_of_4_steps_legitimate", "updateSlides", [] { return updates(10'000, 4); },
         10'000},
        {"updateSlides_10000_slides_of_4_steps_legitimate_addin_logs", "updateSlides",
         [] { return updates(10'000, 4); }, 10'000, true},
        {"updateSlides_4000_slides_of_10_steps_legitimate", "updateSlides", [] { return updates(4'000, 10); },
         10'000},
        // Four of the largest updates waiting on one page, and two and two on two panes of one deck.
        {"updateSlides_10000_slides_of_4_steps_4_waiting", "updateSlides", [] { return updates(10'000, 4); },
         10'000, false, 4, 1},
        {"updateSlides_10000_slides_of_4_steps_2_and_2_on_two_panes", "updateSlides",
         [] { return updates(10'000, 4); }, 10'000, false, 4, 2},
        // The page's bound of waiting bytes (16 MiB) in legitimate updates, waiting for the deck.
        {"updateSlides_16MiB_of_bodies_waiting", "updateSlides", [] { return updates(5'000, 10); }, 10'000,
         false, 2, 1, true},
        {"getPresentation_10000_slides_legitimate", "getPresentation",
         [] { return std::string(R"({"withoutSlides":false})"); }, 10'000},
        // The deck's 10,000 slides with four-step timelines, read from a second pane right after the update
        // that writes them: its answer is 7.5 MB of JSON.
        {"getPresentation_10000_slides_with_timelines_after_an_update", "updateSlides",
         [] { return updates(10'000, 4); }, 10'000, false, 1, 2, false, "getPresentation",
         [] { return std::string(R"({"withoutSlides":false})"); }},
        {"insertSlides_1000_insertions_legitimate", "insertSlides",
         [] {
             return R"({"insertions":)" +
                    jsonArray(
                        1'000,
                        [](std::size_t i) {
                            return R"({"type":"TavitPoll","pollUuid":"0f6c4d2e-1a2b-4c3d-8e9f-)" +
                                   std::to_string(100'000'000'000 + i) +
                                   R"(","content":{"placeholderVersion":1,"interactionType":"MultipleChoice",)"
                                   R"("title":"Which option wins?"}})";
                        }) +
                    "}";
         },
         10'000},
        // The other calls whose natives' work grows with their lists, at their bounds over a deck that holds
        // every slide they name.
        {"getSlidesContent_10000_slides_legitimate", "getSlidesContent",
         [] {
             return R"({"withoutControlCharacters":false,"slides":)" +
                    jsonArray(
                        10'000,
                        [](std::size_t i) { return R"({"id":")" + std::to_string(256 + i) + R"("})"; }) +
                    "}";
         },
         10'000},
        {"removeSlides_10000_slides_legitimate", "removeSlides",
         [] {
             return R"({"ids":)" +
                    jsonArray(10'000, [](std::size_t i) { return "\"" + std::to_string(256 + i) + "\""; }) +
                    "}";
         },
         10'000},
        // 200 rounds of an update of 10,000 slides holding the deck and one waiting, both stopped.
        {"updateSlides_200_rounds_stopped_holding_and_waiting",
         "updateSlides",
         [] { return updates(10'000, 4); },
         10'000,
         false,
         2,
         1,
         false,
         nullptr,
         {},
         200},
        // The deck's reads grow with the deck, and no more: 1,000, 10,000 (above) and 20,000 slides.
        {"getPresentation_1000_slides_legitimate", "getPresentation",
         [] { return std::string(R"({"withoutSlides":false})"); }, 1'000},
        {"getPresentation_20000_slides_legitimate", "getPresentation",
         [] { return std::string(R"({"withoutSlides":false})"); }, 20'000},
        // The deck's text export, a text box and notes a slide.
        {"getPresentationAiModelData_1000_slides_of_text", "getPresentationAiModelData",
         [] { return std::string(); }, 1'000, false, 1, 1, false, nullptr, {}, 0, true},
        {"getPresentationAiModelData_10000_slides_of_text", "getPresentationAiModelData",
         [] { return std::string(); }, 10'000, false, 1, 1, false, nullptr, {}, 0, true},
        // The page's poll of one slide of a deck of 10,000.
        {"getSlidesContent_poll_of_one_slide_of_10000", "getSlidesContent",
         [] {
             return std::string(
                 R"({"withoutControlCharacters":true,"isPeriodicPolling":true,"slides":[{"id":"5000"}]})");
         },
         10'000},
        // One slide whose timeline holds 1,000 steps of 7 KiB (7.2 MB): refused before any of it is written.
        {"updateSlides_one_slide_of_1000_steps_of_7KiB_refused", "updateSlides",
         [] {
             const std::string screen(7 * 1024, 's');
             return R"({"updates":[{"id":"256","timeline":)" +
                    jsonArray(1'000,
                              [&screen](std::size_t) { return R"({"screen":")" + screen + R"("})"; }) +
                    "}]}";
         }},
        {"addPresentationTags_256_tags_legitimate", "addPresentationTags",
         [] {
             std::string text = "{";
             for (std::size_t i = 0; i < 256; ++i) {
                 text += (i > 0 ? ",\"TAVIT_T" : "\"TAVIT_T") + std::to_string(i) + "\":\"" +
                         std::string(64, 'v') + "\"";
             }
             return text + "}";
         }},
    };
    return all;
}

// --- The child: one body through the host API ----------------------------------------------------------

class CountingLogHandler final : public tavit::platform::log::BasicLogHandler {
  public:
    CountingLogHandler() : BasicLogHandler(tavit::platform::log::Level::trace) {}
    void log(const tavit::platform::log::LogRecord& record) override {
        ++lines;
        bytes += record.message.size();
    }
    std::size_t lines = 0;
    std::size_t bytes = 0;
};

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double processSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The web view's reply path, as far as this process goes: each post carries the view's maker of a reply's
// wire form (made off the main loop by the host API for a long answer), and each reply is handed over as
// the view does, its parameters taken (or made, for a short answer) and read out whole into a buffer of
// their own, as the engine's message encoder copies them. The longest hand-over, in the loop's processor
// time, is noted.
class Controller final : public pw::UserContentController {
  public:
    void add_script_message_handler(std::shared_ptr<pw::ScriptMessageHandlerWithReply> handler,
                                    pw::ContentWorld, const std::string& name) override {
        handlers_[name] = std::move(handler);
    }
    void remove_all_script_message_handlers() override { handlers_.clear(); }
    void post(const std::string& name, std::string body, std::optional<pw::ScriptReply>* reply) {
        const pw::FrameInfo frame{
            true,
            pw::SecurityOrigin{"https", "app." + std::string(tavit::config::kServiceDomainProduction), 0}};
        // TAVIT_BENCH_REPLIES_ON_THE_LOOP=1: no maker, so that every answer's parameters are made and laid
        // out in its hand-over on the main loop, to compare.
        const char* onTheLoop = std::getenv("TAVIT_BENCH_REPLIES_ON_THE_LOOP");
        pw::WireReplyMaker maker;
        if (onTheLoop == nullptr || std::strcmp(onTheLoop, "1") != 0) {
            maker = &tavit::platform::webkitgtk::make_wire_reply;
        }
        handlers_.at(name)->did_receive(
            *this, pw::ScriptMessage{name, frame, std::move(body), std::move(maker)},
            [this, reply](pw::ScriptReply answer) {
                const double start = threadSeconds();
                GVariant* parameters = tavit::platform::webkitgtk::reply_parameters(answer);
                const auto* data = static_cast<const std::uint8_t*>(g_variant_get_data(parameters));
                std::vector<std::uint8_t> encoded(data, data + g_variant_get_size(parameters));
                g_variant_unref(parameters);
                longestHandOver = std::max(longestHandOver, threadSeconds() - start);
                handedOverBytes = std::max(handedOverBytes, encoded.size());
                *reply = std::move(answer);
            });
    }

    double longestHandOver = 0;
    std::size_t handedOverBytes = 0;

  private:
    std::map<std::string, std::shared_ptr<pw::ScriptMessageHandlerWithReply>> handlers_;
};

// Pictures for the insertions: a file of the process's own, whatever is asked.
class LocalPictures final : public tavit::addin::imagescache::ImagesCacheInterface {
  public:
    explicit LocalPictures(std::string folder) : folder_(std::move(folder)) {}
    tavit::platform::async::Task<std::string> interactionImagePath(
        tavit::addin::models::InteractionType) override {
        co_return folder_ + "/picture.svg";
    }
    tavit::platform::async::Task<std::string> imagePath(std::string) override {
        co_return folder_ + "/picture.svg";
    }
    tavit::platform::async::Task<void> updateCache() override { co_return; }
    tavit::platform::async::Task<bool> arePresenterViewImagesCached() override { co_return true; }
    tavit::platform::async::Task<std::string> interactionImagesRoot() override { co_return folder_; }

  private:
    std::string folder_;
};

// The toolkit's frame clock, as far as the loop's turns go: a source at the redraw priority, ready every
// 16 ms; each dispatch notes how much of the loop's processor time went by since the one before.
struct Redraws {
    double last = -1;
    double longestGap = 0;
    std::size_t count = 0;
    bool measuring = false;
};

gboolean redraw(gpointer data) {
    auto* redraws = static_cast<Redraws*>(data);
    const double now = threadSeconds();
    if (redraws->measuring && redraws->last >= 0) {
        redraws->longestGap = std::max(redraws->longestGap, now - redraws->last);
        ++redraws->count;
    }
    redraws->last = now;
    return G_SOURCE_CONTINUE;
}

// A change of one of the add-in's own views (the message bar, the control bar) every 50 ms: it asks for a
// draw in an idle at the priority those views draw at (GLib's high idle priority, the view renderer's
// kViewRedrawPriority); each draw notes how much of the loop's processor time went by since it was asked.
struct ViewDraws {
    GMainContext* context = nullptr;
    double asked = -1;
    double longestWait = 0;
    std::size_t count = 0;
    bool measuring = false;
};

gboolean drawView(gpointer data) {
    auto* draws = static_cast<ViewDraws*>(data);
    if (draws->measuring && draws->asked >= 0) {
        draws->longestWait = std::max(draws->longestWait, threadSeconds() - draws->asked);
        ++draws->count;
    }
    draws->asked = -1;
    return G_SOURCE_REMOVE;
}

gboolean changeView(gpointer data) {
    auto* draws = static_cast<ViewDraws*>(data);
    if (draws->asked < 0) {
        draws->asked = threadSeconds();
        GSource* idle = g_idle_source_new();
        g_source_set_priority(idle, G_PRIORITY_HIGH_IDLE);
        g_source_set_callback(idle, drawView, draws, nullptr);
        g_source_attach(idle, draws->context);
        g_source_unref(idle);
    }
    return G_SOURCE_CONTINUE;
}

// The process's resident memory, in bytes.
double residentBytes() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

tavit::platform::async::Task<void> holdTheDeck(std::shared_ptr<tavit::platform::async::FifoLock> order,
                                               tavit::platform::async::Gate* release, bool* held) {
    const tavit::platform::async::FifoLock::Held deck = co_await order->take();
    *held = true;
    co_await release->wait();
}

// Sets up the deck and the host API; with a case, posts its bodies and prints what they cost.
int runChild(const Case* c, std::size_t deckSlides) {
    namespace async = tavit::platform::async;
    const auto logs = std::make_shared<CountingLogHandler>();
    std::shared_ptr<tavit::common::logging::LoggingSetup> addinLogs;
    char folderPattern[] = "/tmp/tavit-bench-hostapi-XXXXXX";
    if (::mkdtemp(folderPattern) == nullptr) {
        return 4;
    }
    const std::filesystem::path folder = folderPattern;
    if (c != nullptr && c->addinLogs) {
        tavit::common::logging::LoggingStartValues values;
        values.environment = tavit::common::environment::Environment::local;
        tavit::common::logging::LoggingSetup::Options options;
        options.logsRootDirectory = folder / "logs";
        addinLogs = std::make_shared<tavit::common::logging::LoggingSetup>(values, std::move(options));
    }
    tavit::platform::log::LoggingSystem::bootstrap(
        [logs, addinLogs](const std::string& label) -> std::shared_ptr<tavit::platform::log::LogHandler> {
            if (!addinLogs) {
                return logs;
            }
            return std::make_shared<tavit::platform::log::MultiplexLogHandler>(
                std::vector<std::shared_ptr<tavit::platform::log::LogHandler>>{
                    addinLogs->makeLogHandler(label), logs});
        });
    if (tavit::native::CoInitializeRuntime() != S_OK) {
        return 2;
    }
    tavit::native::CreateNativeLogHandles();
    // The stand-in deck keeps no log of its calls here: PowerPoint keeps none, and the log's growth inside
    // one native call is the stand-in's work, not the add-in's. TAVIT_BENCH_STANDIN_CALL_LOG=1 keeps it, to
    // see what it costs.
    const char* callLog = std::getenv("TAVIT_BENCH_STANDIN_CALL_LOG");
    ppt::DispatchObject::SetCallLoggingOfNewObjects(callLog != nullptr && std::strcmp(callLog, "1") == 0);
    int result = 0;
    {
        auto app = ppt::Make<ppt::Application>();
        auto deck = app->presentations().Add("/Users/p/Deck.pptx");
        while (deck->slides().items().size() < deckSlides) {
            ppt::Ref<ppt::Slide> slide = deck->slides().Append();
            if (c != nullptr && c->textDeck) {
                const std::string n = std::to_string(deck->slides().items().size());
                slide->shapes().AddTextbox(ppt::Bounds{40, 40, 600, 80}, "Question " + n + ": which option wins?");
                slide->SetNotesText("Ask the room about option " + n + ", then show the results.");
            }
        }
        const std::uint64_t id = tavit::native::g_documents.AddPresentation(deck->unknown()).first;
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        Redraws redraws;
        GSource* frameClock = g_timeout_source_new(16);
        g_source_set_priority(frameClock, G_PRIORITY_HIGH_IDLE + 20);
        g_source_set_callback(frameClock, redraw, &redraws, nullptr);
        g_source_attach(frameClock, context);
        ViewDraws viewDraws;
        viewDraws.context = context;
        GSource* viewChanges = g_timeout_source_new(50);
        g_source_set_callback(viewChanges, changeView, &viewDraws, nullptr);
        g_source_attach(viewChanges, context);
        {
            async::GlibMainExecutor loop(context);
            async::AsyncScope scope{"host api calls"};
            async::ThreadPool decoding{"host api bodies", 2};
            const std::string pictures = folder.string();
            const auto order = std::make_shared<async::FifoLock>();
            const int panes = c != nullptr ? c->panes : 1;
            std::vector<std::unique_ptr<Controller>> webs;
            std::vector<std::shared_ptr<tavit::addin::hostapi::SidebarHostApiDelegateReal>> delegates;
            std::vector<std::shared_ptr<webview::SidebarHostApi>> hostApis;
            for (int pane = 0; pane < panes; ++pane) {
                webs.push_back(std::make_unique<Controller>());
                delegates.push_back(std::make_shared<tavit::addin::hostapi::SidebarHostApiDelegateReal>(
                    tavit::platform::log::Logger("SidebarHostApiDelegateReal"),
                    tavit::addin::models::PresentationId{id}, nullptr,
                    tavit::addin::hostapi::SharedHostApiDelegateReal::Controller{},
                    tavit::addin::hostapi::SidebarHostApiDelegateReal::Required{
                        loop, scope, [] { return nullptr; },
                        [pictures]() -> std::shared_ptr<tavit::addin::imagescache::ImagesCacheInterface> {
                            return std::make_shared<LocalPictures>(pictures);
                        },
                        order},
                    tavit::addin::hostapi::SidebarHostApiDelegateReal::Desktop{}));
                hostApis.push_back(webview::SidebarHostApi::make(
                    *webs.back(), delegates.back(),
                    webview::HostApiEnvironment{loop, scope, tavit::platform::system::Clocks::real(),
                                                decoding, std::nullopt}));
            }
            const auto turn = [&] {
                const double start = threadSeconds();
                g_main_context_iteration(context, TRUE);
                return threadSeconds() - start;
            };
            if (c != nullptr && c->stopRounds > 0) {
                // The bodies are made once: the rounds measure what the calls keep, not the bench's texts.
                std::vector<std::string> bodies;
                for (int post = 0; post < c->posts; ++post) {
                    bodies.push_back(c->body());
                }
                std::size_t unanswered = 0;
                double residentAfterFirst = 0;
                // Every turn of the rounds timed, as the other rows' are, from the first post to the last
                // answer; the bench's own measures of memory between two rounds are left out.
                double busy = 0;
                double longest = 0;
                std::size_t turns = 0;
                const auto timedTurn = [&] {
                    const double took = turn();
                    busy += took;
                    longest = std::max(longest, took);
                    ++turns;
                };
                const auto measuring = [&](bool on) {
                    redraws.measuring = on;
                    redraws.last = threadSeconds();
                    viewDraws.measuring = on;
                    viewDraws.asked = -1;
                };
                const double processStart = processSeconds();
                const double threadStart = threadSeconds();
                measuring(true);
                for (int round = 0; round < c->stopRounds; ++round) {
                    std::vector<std::optional<pw::ScriptReply>> replies(bodies.size());
                    for (std::size_t post = 0; post < bodies.size(); ++post) {
                        webs.front()->post(c->method, bodies[post], &replies[post]);
                    }
                    // The first holds the deck and has written some slides; the others wait for it.
                    while (!order->held()) {
                        timedTurn();
                    }
                    for (int step = 0; step < 3; ++step) {
                        timedTurn();
                    }
                    hostApis.front()->end();
                    const auto settled = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                    while ((scope.size() > 0 || order->held()) &&
                           std::chrono::steady_clock::now() < settled) {
                        timedTurn();
                    }
                    for (const auto& reply : replies) {
                        unanswered += reply ? 0 : 1;
                    }
                    if (round == 0) {
                        ::malloc_trim(0);
                        residentAfterFirst = residentBytes();
                        measuring(true);
                    }
                }
                measuring(false);
                ::malloc_trim(0);
                const double grownMb = (residentBytes() - residentAfterFirst) / (1024.0 * 1024.0);
                measuring(true);
                std::optional<pw::ScriptReply> later;
                webs.front()->post("getCurrentSlideId", "", &later);
                double answerTurn = 0;
                while (!later) {
                    const double took = turn();
                    busy += took;
                    longest = std::max(longest, took);
                    ++turns;
                    if (later) {
                        answerTurn = took;
                    }
                }
                measuring(false);
                const double offLoop = (processSeconds() - processStart) - (threadSeconds() - threadStart);
                std::printf(
                    "main_ms=%.3f longest_turn_ms=%.3f longest_redraw_gap_ms=%.3f redraws=%zu turns=%zu "
                    "answer_turn_ms=%.3f longest_view_draw_wait_ms=%.3f view_draws=%zu off_loop_cpu_ms=%.3f "
                    "handover_ms=%.3f stopped_unreplied=%zu stop_calls=%zu grown_mb=%.3f later=%s "
                    "answered=(a value)\n",
                    busy * 1e3, longest * 1e3, redraws.longestGap * 1e3, redraws.count, turns,
                    answerTurn * 1e3, viewDraws.longestWait * 1e3, viewDraws.count, offLoop * 1e3,
                    webs.front()->longestHandOver * 1e3, unanswered,
                    bodies.size() * static_cast<std::size_t>(c->stopRounds), grownMb,
                    later->error ? "an error" : "a value");
            } else if (c != nullptr) {
                async::Gate release;
                bool held = false;
                if (c->waitingBytes) {
                    scope.spawn(loop, holdTheDeck(order, &release, &held));
                    while (!held) {
                        turn();
                    }
                }
                ::malloc_trim(0);
                const double residentBefore = residentBytes();
                const std::size_t calls = static_cast<std::size_t>(c->posts) + (c->thenMethod ? 1 : 0);
                std::vector<std::optional<pw::ScriptReply>> replies(calls);
                std::size_t bodyBytes = 0;
                for (int post = 0; post < c->posts; ++post) {
                    std::string body = c->body();
                    bodyBytes += body.size();
                    webs[static_cast<std::size_t>(post % panes)]->post(
                        c->method, std::move(body), &replies[static_cast<std::size_t>(post)]);
                }
                if (c->thenMethod) {
                    webs.back()->post(c->thenMethod, c->thenBody(), &replies.back());
                }
                logs->lines = 0;
                logs->bytes = 0;
                const auto answered = [&] {
                    for (const auto& reply : replies) {
                        if (!reply) {
                            return false;
                        }
                    }
                    return true;
                };
                double heldMb = 0;
                if (c->waitingBytes) {
                    // The posts read as far as they are before the deck: each start waits on the main loop.
                    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                    while (std::chrono::steady_clock::now() < settled) {
                        turn();
                    }
                    ::malloc_trim(0);
                    heldMb = (residentBytes() - residentBefore) / (1024.0 * 1024.0);
                    release.open();
                }
                // Only the main loop's runs count, not its waits for the pool or the frame clock.
                double busy = 0;
                double longest = 0;
                // The longest turn in which a call was answered (its answer's text handed over).
                double answerTurn = 0;
                std::size_t turns = 0;
                redraws.measuring = true;
                redraws.last = threadSeconds();
                viewDraws.measuring = true;
                const double processStart = processSeconds();
                const double threadStart = threadSeconds();
                const auto answeredCount = [&] {
                    return static_cast<std::size_t>(std::count_if(
                        replies.begin(), replies.end(), [](const auto& reply) { return reply.has_value(); }));
                };
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
                while (!answered()) {
                    const std::size_t before = answeredCount();
                    const double took = turn();
                    busy += took;
                    longest = std::max(longest, took);
                    if (answeredCount() > before) {
                        answerTurn = std::max(answerTurn, took);
                    }
                    ++turns;
                    if (std::chrono::steady_clock::now() > deadline) {
                        return 3;
                    }
                }
                // The processor time of the process's other threads meanwhile: the bodies read and the
                // answers' texts and wire forms made off the main loop (the stand-in deck has no thread).
                const double offLoop = (processSeconds() - processStart) - (threadSeconds() - threadStart);
                redraws.measuring = false;
                viewDraws.measuring = false;
                if (viewDraws.asked >= 0) {
                    // A draw still waiting at the last answer waited that long at least.
                    viewDraws.longestWait =
                        std::max(viewDraws.longestWait, threadSeconds() - viewDraws.asked);
                }
                // The work since the last redraw, up to the last answer, counts too.
                redraws.longestGap = std::max(redraws.longestGap, threadSeconds() - redraws.last);
                const std::string error = replies.back()->error.value_or("");
                double handOver = 0;
                std::size_t handOverBytes = 0;
                for (const auto& web : webs) {
                    handOver = std::max(handOver, web->longestHandOver);
                    handOverBytes = std::max(handOverBytes, web->handedOverBytes);
                }
                std::printf(
                    "main_ms=%.3f longest_turn_ms=%.3f longest_redraw_gap_ms=%.3f redraws=%zu turns=%zu "
                    "answer_turn_ms=%.3f longest_view_draw_wait_ms=%.3f view_draws=%zu "
                    "body_bytes=%zu held_mb=%.3f log_lines=%zu log_bytes=%zu off_loop_cpu_ms=%.3f "
                    "handover_ms=%.3f handover_bytes=%zu answered=%s\n",
                    busy * 1e3, longest * 1e3, redraws.longestGap * 1e3, redraws.count, turns,
                    answerTurn * 1e3, viewDraws.longestWait * 1e3, viewDraws.count, bodyBytes, heldMb,
                    logs->lines, logs->bytes, offLoop * 1e3, handOver * 1e3, handOverBytes,
                    replies.back()->error ? error.substr(0, 120).c_str() : "(a value)");
            }
            decoding.close();
            loop.close();
            scope.close();
            hostApis.clear();
            delegates.clear();
        }
        g_source_destroy(viewChanges);
        g_source_unref(viewChanges);
        g_source_destroy(frameClock);
        g_source_unref(frameClock);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        tavit::native::g_documents.RemovePresentation(deck->unknown());
    }
    std::fflush(stdout);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

// --- The parent: a child per body ----------------------------------------------------------------------

struct ChildRun {
    std::string output;
    double peakMb = 0;
    bool ok = false;
};

std::string self;

ChildRun runInChild(const std::string& caseName, std::size_t deckSlides) {
    int out[2];
    ChildRun run;
    if (::pipe(out) != 0) {
        return run;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        const std::string slides = std::to_string(deckSlides);
        ::execl(self.c_str(), self.c_str(), "--child", caseName.c_str(), slides.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

double field(const std::string& output, const std::string& name) {
    const std::size_t at = output.find(name + "=");
    return at == std::string::npos ? -1 : std::atof(output.c_str() + at + name.size() + 1);
}

void BM_HostApiBody(benchmark::State& state, const Case& c) {
    double mainMs = 0;
    double longestMs = 0;
    double turns = 0;
    double peakMb = 0;
    double idlePeakMb = 0;
    double lines = 0;
    double redrawGapMs = 0;
    double heldMb = 0;
    double bodyMb = 0;
    double answerTurnMs = 0;
    double viewDrawWaitMs = 0;
    double grownMb = 0;
    double stoppedUnanswered = 0;
    double stopCalls = 0;
    double offLoopMs = 0;
    double handOverMs = 0;
    for (auto _ : state) {
        const ChildRun idle = runInChild("", c.deckSlides);
        const ChildRun run = runInChild(c.name, c.deckSlides);
        if (!idle.ok || !run.ok) {
            state.SkipWithError(("the child failed: " + run.output).c_str());
            return;
        }
        mainMs = std::max(mainMs, field(run.output, "main_ms"));
        longestMs = std::max(longestMs, field(run.output, "longest_turn_ms"));
        turns = field(run.output, "turns");
        peakMb = std::max(peakMb, run.peakMb);
        idlePeakMb = std::max(idlePeakMb, idle.peakMb);
        lines = field(run.output, "log_lines");
        redrawGapMs = std::max(redrawGapMs, field(run.output, "longest_redraw_gap_ms"));
        heldMb = std::max(heldMb, field(run.output, "held_mb"));
        bodyMb = field(run.output, "body_bytes") / (1024.0 * 1024.0);
        answerTurnMs = std::max(answerTurnMs, field(run.output, "answer_turn_ms"));
        grownMb = std::max(grownMb, field(run.output, "grown_mb"));
        stoppedUnanswered = field(run.output, "stopped_unreplied");
        stopCalls = field(run.output, "stop_calls");
        viewDrawWaitMs = std::max(viewDrawWaitMs, field(run.output, "longest_view_draw_wait_ms"));
        offLoopMs = std::max(offLoopMs, field(run.output, "off_loop_cpu_ms"));
        handOverMs = std::max(handOverMs, field(run.output, "handover_ms"));
        state.SetLabel(run.output.substr(run.output.find("answered=")));
    }
    state.counters["main_ms"] = mainMs;
    state.counters["longest_turn_ms"] = longestMs;
    state.counters["turns"] = turns;
    state.counters["peak_mb"] = peakMb;
    state.counters["peak_over_idle_mb"] = peakMb - idlePeakMb;
    state.counters["log_lines"] = lines;
    // The loop's work per slide of the deck: flat as the deck grows when the reads grow with it linearly.
    state.counters["main_us_per_slide"] = mainMs * 1e3 / static_cast<double>(c.deckSlides);
    // The main loop's longest turn as a share of the 100 ms a call may hold it in one go: for every body, the
    // hostile ones and the largest legitimate updates alike.
    state.counters["main_vs_100ms"] = longestMs / 100.0;
    tavit::bench::set_goal(state, "main_vs_100ms", tavit::bench::at_most(1.0));
    // The most of the loop's work between two turns of the toolkit's redraw, against the same 100 ms.
    state.counters["longest_redraw_gap_ms"] = redrawGapMs;
    state.counters["redraw_gap_vs_100ms"] = redrawGapMs / 100.0;
    tavit::bench::set_goal(state, "redraw_gap_vs_100ms", tavit::bench::at_most(1.0));
    // The turn that hands a call its answer (its records and JSON text made before it, in turns or off the
    // main loop), against the same 100 ms.
    state.counters["answer_turn_ms"] = answerTurnMs;
    state.counters["answer_turn_vs_100ms"] = answerTurnMs / 100.0;
    tavit::bench::set_goal(state, "answer_turn_vs_100ms", tavit::bench::at_most(1.0));
    // How much of the loop's work one of the add-in's own views waited for its draw, against the same 100 ms.
    state.counters["longest_view_draw_wait_ms"] = viewDrawWaitMs;
    state.counters["view_draw_wait_vs_100ms"] = viewDrawWaitMs / 100.0;
    tavit::bench::set_goal(state, "view_draw_wait_vs_100ms", tavit::bench::at_most(1.0));
    // The processor time spent off the main loop meanwhile (bodies read, answers encoded and made into the
    // web view's wire form): no goal, it is the price of the main loop's short turns.
    state.counters["off_loop_cpu_ms"] = offLoopMs;
    // The longest hand-over of an answer to the web view inside its turn (its wire form taken and copied out
    // as the engine does), against the same 100 ms.
    state.counters["handover_ms"] = handOverMs;
    state.counters["handover_vs_100ms"] = handOverMs / 100.0;
    tavit::bench::set_goal(state, "handover_vs_100ms", tavit::bench::at_most(1.0));
    if (c.stopRounds > 0) {
        // What the process kept of the rounds after the first, and the stopped calls that were answered.
        state.counters["grown_mb"] = grownMb;
        tavit::bench::set_goal(state, "grown_mb", tavit::bench::at_most(16.0));
        state.counters["stopped_answered"] = stopCalls - stoppedUnanswered;
        tavit::bench::set_goal(state, "stopped_answered", tavit::bench::at_most(0.0));
    }
    if (c.waitingBytes) {
        // What the waiting bodies hold of the process, against their own bytes.
        state.counters["held_mb"] = heldMb;
        state.counters["held_vs_bodies"] = heldMb / bodyMb;
        tavit::bench::set_goal(state, "held_vs_bodies", tavit::bench::at_most(2.0));
    }
}

}  // namespace

int main(int argc, char** argv) {
    self = argv[0];
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        const std::string name = argv[2];
        for (const Case& c : cases()) {
            if (name == c.name) {
                return runChild(&c, std::stoul(argv[3]));
            }
        }
        return runChild(nullptr, std::stoul(argv[3]));
    }
    for (const Case& c : cases()) {
        benchmark::RegisterBenchmark((std::string("BM_HostApiBody/") + c.name).c_str(),
                                     [&c](benchmark::State& state) { BM_HostApiBody(state, c); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    return tavit::bench::run_benchmarks_with_goals(argc, argv);
}
