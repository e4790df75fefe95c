// A page calling a trivial host-API method ("markLoaded" of the wall) and awaiting its reply, against a
// bare handler on the same web view that answers the body at once, measured in the same run (these
// machines are noisy, so only the ratio means much). Both go from page script through the engine's
// web-process extension to the UI process and back; the subject adds the host API: the origin check, the
// call as a task on the main loop, and the reply pair. Batches of each alternate inside every iteration.
// Reports subject_ns and baseline_ns per call and their ratio. Needs a display; without one it runs itself
// under xvfb-run.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavit/addin/webview/WallHostApi.h"
#include "tavit/addin/webview/WallHostApiDelegate.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/GlibMainExecutor.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/bench/Quick.h"
#include "tavit/config/Deployment.h"
#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"

namespace webview = tavit::addin::webview;
namespace pw = tavit::platform::webview;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCallsPerBatch = 200;

// Answers with the body it got; counts the page's "done" reports.
class EchoHandler final : public pw::ScriptMessageHandlerWithReply {
  public:
    void did_receive(pw::UserContentController&, pw::ScriptMessage message, pw::ReplyHandler reply) override {
        if (message.name == "done") {
            ++done;
        }
        reply({pw::ScriptValue(message.text_body.value_or("")), std::nullopt});
    }
    int done = 0;
};

// The slide show's owner, of which the measured method needs nothing.
class IdleWallDelegate final : public webview::WallHostApiDelegate {
  public:
    Task<std::optional<tavit::addin::models::AddinUpdateState>> getAddinUpdateState() override {
        throw unused();
    }
    Task<std::optional<tavit::addin::models::HostPresentation>> getPresentation() override { throw unused(); }
    Task<std::optional<webview::PresentationPosition>> getPresentationPosition() override { throw unused(); }
    Task<Tags> getPresentationTags(std::vector<std::string>) override { throw unused(); }
    Task<std::optional<std::string>> getRefreshToken(webview::HostApiArgs::GetRefreshToken) override {
        throw unused();
    }
    void markPollTimerExpired() override {}
    void navigateTimelineNext() override {}
    Task<void> questionAdded(webview::HostApiArgs::QuestionAdded) override { throw unused(); }
    Task<void> questionRemoved(webview::HostApiArgs::QuestionRemoved) override { throw unused(); }
    Task<void> requestAddinUpdate() override { throw unused(); }
    Task<webview::StartDeviceAuthorizationResponse> startDeviceAuthorization(
        webview::HostApiArgs::StartDeviceAuthorization) override {
        throw unused();
    }
    Task<void> syncControlBarState(webview::HostApiArgs::ControlBarState) override { throw unused(); }

  private:
    static std::logic_error unused() { return std::logic_error("not used by the benchmark"); }
};

constexpr const char* kPage = R"(<!doctype html><body><script>
window.runBatch = async (name, calls) => {
  for (let i = 0; i < calls; i++) await window.webkit.messageHandlers[name].postMessage('{}');
  await window.webkit.messageHandlers.done.postMessage(name);
};
window.webkit.messageHandlers.done.postMessage('ready');
</script></body>)";

void run_until(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (Clock::now() > deadline) {
            throw std::runtime_error("the page did not answer");
        }
        g_main_context_iteration(nullptr, TRUE);
    }
}

struct Fixture {
    tavit::platform::async::GlibMainExecutor main;
    tavit::platform::async::AsyncScope scope{"bench"};
    // Where the bodies are read, as in the add-in.
    tavit::platform::async::ThreadPool decoding{"bench bodies", 1};
    std::shared_ptr<tavit::platform::webkitgtk::WebKitGtkWebView> view =
        tavit::platform::webkitgtk::WebKitGtkWebView::make();
    std::shared_ptr<EchoHandler> echo = std::make_shared<EchoHandler>();
    std::shared_ptr<IdleWallDelegate> delegate = std::make_shared<IdleWallDelegate>();
    std::shared_ptr<webview::WallHostApi> wall;
    GtkWindow* window = GTK_WINDOW(gtk_window_new());

    Fixture() {
        wall = webview::WallHostApi::make(
            *view, delegate, webview::WallRole::main,
            webview::HostApiEnvironment{main, scope, tavit::platform::system::Clocks::real(), decoding,
                                        std::nullopt});
        view->add_script_message_handler(echo, pw::ContentWorld::page, "echo");
        view->add_script_message_handler(echo, pw::ContentWorld::page, "done");
        gtk_window_set_child(window, view->widget());
        gtk_window_present(window);
        // The service's own origin, so the host API serves the page.
        view->load_html_string(
            kPage, "https://app." + std::string(tavit::config::kServiceDomainProduction) + "/wall");
        run_until([&] { return echo->done == 1; });
    }
    ~Fixture() {
        view->remove_all_script_message_handlers();
        main.close();
        scope.close();
        gtk_window_destroy(window);
    }

    double batch_ns(const std::string& name) {
        const int before = echo->done;
        const auto start = Clock::now();
        view->evaluate_javascript("runBatch('" + name + "', " + std::to_string(kCallsPerBatch) + "); 0",
                                  [](auto) {});
        run_until([&] { return echo->done == before + 1; });
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
};

void BM_HostApiRoundTrip_vs_BareEcho(benchmark::State& state) {
    if (!tavit::platform::gtk::initialize_gtk()) {
        state.SkipWithError("no display");
        return;
    }
    Fixture fixture;
    fixture.batch_ns("markLoaded");  // warm both paths
    fixture.batch_ns("echo");
    double subject_ns = 0;
    double baseline_ns = 0;
    for (auto _ : state) {
        subject_ns += fixture.batch_ns("markLoaded");
        baseline_ns += fixture.batch_ns("echo");
    }
    const double calls = static_cast<double>(state.iterations()) * kCallsPerBatch;
    state.counters["subject_ns"] = subject_ns / calls;
    state.counters["baseline_ns"] = baseline_ns / calls;
    state.counters["ratio"] = subject_ns / baseline_ns;
}

}  // namespace

BENCHMARK(BM_HostApiRoundTrip_vs_BareEcho)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tavit::bench::iterations(20));

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("TAVIT_BENCH_UNDER_XVFB") == nullptr) {
        ::setenv("TAVIT_BENCH_UNDER_XVFB", "1", 1);
        std::vector<char*> arguments{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), argv[0]};
        for (int i = 1; i < argc; ++i) {
            arguments.push_back(argv[i]);
        }
        arguments.push_back(nullptr);
        ::execvp("xvfb-run", arguments.data());
        // No xvfb-run: the benchmark reports that it has no display.
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
