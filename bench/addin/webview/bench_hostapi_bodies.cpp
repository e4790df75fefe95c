// What a page's bodies cost PowerPoint's main loop: each body posted to the sidebar's real host API, over its
// production delegate and the native bridge on a stand-in deck, in a process of its own (started by fork and
// exec, its peak read by wait4). The child runs its main loop one work item at a time, each a turn of its own
// (the host's loop runs what a turn posts in its next one), and reports the loop's processor time from the
// post to the answer (the thread's own time, which other processes do not stretch; not its waits for the
// pool), its longest turn, how many turns the call took and the log lines it wrote; the parent reads the
// child's peak memory and the peak of the same child set up without posting. Bodies are read on a pool of two
// threads, as the add-in reads them. Goal: no turn of the main loop over 100 ms for any body a page may post
// (8 MiB at most): the hostile ones, and the largest legitimate calls whose natives' work grows with their
// lists, over a deck of 10,000 slides, which the natives carry out in turns (NativeBridge::kMainLoopTurn).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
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
#include "tavit/async/ManualMainLoop.h"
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
};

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
        {"updateSlides_10000_slides_of_4_steps_legitimate", "updateSlides",
         [] {
             return R"({"updates":)" +
                    jsonArray(10'000, [](std::size_t i) { return slideUpdate(256 + i, 4); }) + "}";
         },
         10'000},
        {"updateSlides_10000_slides_of_4_steps_legitimate_addin_logs", "updateSlides",
         [] {
             return R"({"updates":)" +
                    jsonArray(10'000, [](std::size_t i) { return slideUpdate(256 + i, 4); }) + "}";
         },
         10'000, true},
        {"updateSlides_4000_slides_of_10_steps_legitimate", "updateSlides",
         [] {
             return R"({"updates":)" +
                    jsonArray(4'000, [](std::size_t i) { return slideUpdate(256 + i, 10); }) + "}";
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
        handlers_.at(name)->did_receive(*this, pw::ScriptMessage{name, frame, std::move(body)},
                                        [reply](pw::ScriptReply answer) { *reply = std::move(answer); });
    }

  private:
    std::map<std::string, std::shared_ptr<pw::ScriptMessageHandlerWithReply>> handlers_;
};

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Sets up the deck and the host API; with a case, posts its body and prints what it cost.
int runChild(const Case* c, std::size_t deckSlides) {
    const auto logs = std::make_shared<CountingLogHandler>();
    std::shared_ptr<tavit::common::logging::LoggingSetup> addinLogs;
    std::filesystem::path logsFolder;
    if (c != nullptr && c->addinLogs) {
        char pattern[] = "/tmp/tavit-bench-logs-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            return 4;
        }
        logsFolder = pattern;
        tavit::common::logging::LoggingStartValues values;
        values.environment = tavit::common::environment::Environment::local;
        tavit::common::logging::LoggingSetup::Options options;
        options.logsRootDirectory = logsFolder;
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
    {
        auto app = ppt::Make<ppt::Application>();
        auto deck = app->presentations().Add("/Users/p/Deck.pptx");
        while (deck->slides().items().size() < deckSlides) {
            deck->slides().Append();
        }
        const std::uint64_t id = tavit::native::g_documents.AddPresentation(deck->unknown()).first;
        tavit::platform::async::ManualMainLoop loop;
        tavit::platform::async::AsyncScope scope{"host api calls"};
        tavit::platform::async::ThreadPool decoding{"host api bodies", 2};
        Controller web;
        auto delegate = std::make_shared<tavit::addin::hostapi::SidebarHostApiDelegateReal>(
            tavit::platform::log::Logger("SidebarHostApiDelegateReal"),
            tavit::addin::models::PresentationId{id}, nullptr,
            tavit::addin::hostapi::SharedHostApiDelegateReal::Controller{},
            tavit::addin::hostapi::SidebarHostApiDelegateReal::Required{
                loop, scope, [] { return nullptr; },
                []() -> std::shared_ptr<tavit::addin::imagescache::ImagesCacheInterface> { return nullptr; }},
            tavit::addin::hostapi::SidebarHostApiDelegateReal::Desktop{});
        auto hostApi = webview::SidebarHostApi::make(
            web, delegate,
            webview::HostApiEnvironment{loop, scope, tavit::platform::system::Clocks::real(), decoding,
                                        std::nullopt});
        if (c != nullptr) {
            std::string body = c->body();
            const std::size_t bodyBytes = body.size();
            logs->lines = 0;
            logs->bytes = 0;
            std::optional<pw::ScriptReply> reply;
            // Only the main loop's runs count, not its waits for the pool; each work item the loop runs is a
            // turn of its own, as the host's loop runs the work posted during a turn in its next one.
            double busy = 0;
            double longest = 0;
            std::size_t turns = 0;
            web.post(c->method, std::move(body), &reply);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (true) {
                for (;;) {
                    const double start = threadSeconds();
                    if (!loop.run_next()) {
                        break;
                    }
                    const double took = threadSeconds() - start;
                    busy += took;
                    longest = std::max(longest, took);
                    ++turns;
                }
                if (reply) {
                    break;
                }
                if (std::chrono::steady_clock::now() > deadline) {
                    return 3;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const std::string error = reply->error.value_or("");
            std::printf(
                "main_ms=%.3f longest_turn_ms=%.3f turns=%zu body_bytes=%zu log_lines=%zu log_bytes=%zu "
                "answered=%s\n",
                busy * 1e3, longest * 1e3, turns, bodyBytes, logs->lines, logs->bytes,
                reply->error ? error.substr(0, 120).c_str() : "(a value)");
        }
        decoding.close();
        loop.close();
        scope.close();
        hostApi.reset();
        delegate.reset();
        tavit::native::g_documents.RemovePresentation(deck->unknown());
    }
    std::fflush(stdout);
    if (!logsFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(logsFolder, ignored);
    }
    return 0;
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
        state.SetLabel(run.output.substr(run.output.find("answered=")));
    }
    state.counters["main_ms"] = mainMs;
    state.counters["longest_turn_ms"] = longestMs;
    state.counters["turns"] = turns;
    state.counters["peak_mb"] = peakMb;
    state.counters["peak_over_idle_mb"] = peakMb - idlePeakMb;
    state.counters["log_lines"] = lines;
    // The main loop's longest turn as a share of the 100 ms a call may hold it in one go: for every body, the
    // hostile ones and the largest legitimate updates alike.
    state.counters["main_vs_100ms"] = longestMs / 100.0;
    tavit::bench::set_goal(state, "main_vs_100ms", tavit::bench::at_most(1.0));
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
