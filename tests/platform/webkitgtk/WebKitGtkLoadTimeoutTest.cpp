// A page's time-out through the real engine: it measures the page's request, not the engine's own start.
// On a starved machine the engine's web process can take minutes to start; a time-out counted from the
// call would stop the load while the web process has not seen it yet, and the engine then drops that load
// without a word (no failure, no end), leaving the view loading for ever.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "DisplayFixture.h"
#include "tavit/testing/GlibWait.h"

namespace tavit::platform::webkitgtk::testing {
namespace {

namespace pw = platform::webview;

class TimedNavigation final : public pw::NavigationDelegate {
  public:
    void did_start_provisional_navigation() override {}
    void did_finish_navigation() override { ++finished; }
    void did_fail_navigation(const pw::NavigationError& error) override { fail(error); }
    void did_fail_provisional_navigation(const pw::NavigationError& error) override { fail(error); }
    void decide_policy(const pw::NavigationAction&,
                       std::function<void(pw::NavigationActionPolicy)> decision) override {
        decision(pw::NavigationActionPolicy::allow);
    }
    void navigation_did_become_download(pw::Download&) override {}

    int ended() const { return finished + failed; }
    int finished = 0;
    int failed = 0;
    std::string failure;

  private:
    void fail(const pw::NavigationError& error) {
        ++failed;
        failure = error.description;
    }
};

class WebKitGtkLoadTimeoutTest : public DisplayTest {};

TEST_F(WebKitGtkLoadTimeoutTest, CountsFromTheStartOfTheRequestAndEndsEveryLoadWithOneReport) {
    serve_page("/page", "<!doctype html><title>Served</title>");
    auto navigation = std::make_shared<TimedNavigation>();
    view_->set_navigation_delegate(navigation);

    // The web process does not run until well after the time-out (as on a machine busy with other work):
    // every web process of this program is stopped as soon as it shows, until three seconds after the first.
    std::atomic<bool> held = true;
    std::set<pid_t> stopped;
    std::thread holder([&] {
        const auto start = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> until;
        while (until ? std::chrono::steady_clock::now() < *until
                     : std::chrono::steady_clock::now() - start < tavit::testing::kSlowWaitLimit) {
            for (const pid_t process : engine_processes("WebKitWebProces")) {
                if (stopped.insert(process).second) {
                    ::kill(process, SIGSTOP);
                    until = until.value_or(std::chrono::steady_clock::now() + std::chrono::seconds(3));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        held = false;
    });
    view_->load_request(service_.url("/page"), std::chrono::seconds(1));
    tavit::testing::waitUntilInMainContext([&] { return !held; }, "the web process is let go",
                                           tavit::testing::kSlowWaitLimit + std::chrono::seconds(10));
    holder.join();
    for (const pid_t process : stopped) {
        ::kill(process, SIGCONT);
    }
    ASSERT_FALSE(stopped.empty()) << "no web process of the view's showed";
    // The load then runs as if nothing had happened: the page is there, and it is reported once.
    tavit::testing::waitUntilInMainContext(
        [&] { return navigation->ended() > 0; },
        [&] { return "the load's end; the view at " + view_->url().value_or("nothing"); });
    tavit::testing::waitUntilInMainContext([&] { return view_->title() == "Served"; }, "the page's title");
    tavit::testing::turnMainContextFor(std::chrono::milliseconds(300));
    EXPECT_EQ(navigation->finished, 1);
    EXPECT_EQ(navigation->failed, 0) << navigation->failure;

    // A page that does not come within the time-out of its request is stopped and reported once, as timed
    // out.
    standins::service::Reply late;
    late.body = "<!doctype html><title>Late</title>";
    late.contentType = "text/html; charset=utf-8";
    late.delay = std::chrono::seconds(30);
    service_.on("GET", "/late", late);
    *navigation = TimedNavigation();
    view_->load_request(service_.url("/late"), std::chrono::seconds(1));
    tavit::testing::waitUntilInMainContext([&] { return navigation->ended() > 0; }, "the load's end");
    tavit::testing::turnMainContextFor(std::chrono::milliseconds(300));
    EXPECT_EQ(navigation->failed, 1);
    EXPECT_EQ(navigation->failure, "The request timed out.");
    EXPECT_EQ(navigation->finished, 0);
}

}  // namespace
}  // namespace tavit::platform::webkitgtk::testing
