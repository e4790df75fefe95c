// A page's time-out and the bound of a load the engine never begins, through the real engine. The time-out
// measures the page's request, not the engine's own start: on a starved machine the engine's web process
// can take minutes to start, and a time-out counted from the call would stop the load before the web process
// has begun it, which the engine then drops without a word (no failure, no end). A load the engine never
// begins (its web process stopped for good, or the load dropped during its policy check) ends after the
// stall limit in one failure, and the web process is replaced, so that the next load works.
//
// The cases make the engine slow by holding what it waits for (the host's policy answer, the server's
// answer) and stall it by stopping its web process: once it has started, and as it appears (before it has
// told the engine who it is, where killing it would make the engine end the program). Another view's
// stopped web process is left as it is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DisplayFixture.h"
#include "NavigationReports.h"
#include "tavit/testing/GlibWait.h"
#include "tavit/testing/TimeScale.h"

namespace tavit::platform::webkitgtk::testing {
namespace {

namespace pw = platform::webview;

using TimedNavigation = NavigationReports;

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& text : texts) {
        all += text + "; ";
    }
    return all;
}

class WebKitGtkLoadTimeoutTest : public DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        view_->set_navigation_delegate(navigation_);
        serve_page("/page", "<!doctype html><title>Served</title>");
        standins::service::Reply late;
        late.body = "<!doctype html><title>Late</title>";
        late.contentType = "text/html; charset=utf-8";
        late.delay = std::chrono::seconds(30);
        service_.on("GET", "/late", late);
    }
    void TearDown() override {
        for (const pid_t process : stopped_) {
            ::kill(process, SIGCONT);
        }
        DisplayTest::TearDown();
    }

    // Loads `path` and waits for its one report.
    void load(const std::string& path, std::chrono::seconds timeout) {
        navigation_->clear();
        view_->load_request(service_.url(path), timeout);
        wait_for_end();
    }
    void wait_for_end() {
        tavit::testing::waitUntilInMainContext(
            [&] { return navigation_->ended() > 0; },
            [&] { return "the load's end; the view at " + view_->url().value_or("nothing"); });
        // Nothing more comes of it.
        tavit::testing::turnMainContextFor(std::chrono::milliseconds(300));
    }
    void expect_page(const std::string& title) {
        tavit::testing::waitUntilInMainContext([&] { return view_->title() == title; }, "the page's title");
        EXPECT_EQ(navigation_->finished, 1);
        EXPECT_EQ(navigation_->failed, 0) << joined(navigation_->failures);
    }
    void stop_the_web_processes() {
        const std::set<pid_t> processes = engine_processes("WebKitWebProces");
        ASSERT_FALSE(processes.empty()) << "no web process of the view's runs";
        for (const pid_t process : processes) {
            ::kill(process, SIGSTOP);
            stopped_.insert(process);
        }
    }
    void hold_the_next_policy_answer() { navigation_->hold_policy = true; }
    void wait_for_the_held_policy_answer() {
        tavit::testing::waitUntilInMainContext([&] { return navigation_->held != nullptr; },
                                               "the load's policy check");
        navigation_->hold_policy = false;
    }

    // Whether `process` is still there, stopped.
    static bool stopped_process_left(pid_t process) {
        std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            return false;
        }
        return line[line.rfind(')') + 2] == 'T';
    }

    std::shared_ptr<TimedNavigation> navigation_ = std::make_shared<TimedNavigation>();
    std::set<pid_t> stopped_;
};

// How many threads `process` runs; 0 when it is gone.
int threads_of(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) {
            return std::stoi(line.substr(8));
        }
    }
    return 0;
}

// Stops the first web process of this program that appears after it was made, as soon as it appears: a
// process that has just started its program, before it has told the engine who it is.
class StopAsItAppears {
  public:
    StopAsItAppears() : known_(engine_processes("WebKitWebProces")), watching_([this] { watch(); }) {}
    ~StopAsItAppears() {
        done_ = true;
        watching_.join();
    }
    StopAsItAppears(const StopAsItAppears&) = delete;
    StopAsItAppears& operator=(const StopAsItAppears&) = delete;

    // The process stopped (0 until then), and how many threads it ran when it was stopped.
    pid_t stopped() const { return stopped_; }
    int threads_when_stopped() const { return threads_; }

  private:
    void watch() {
        while (!done_ && stopped_ == 0) {
            for (const pid_t process : engine_processes("WebKitWebProces")) {
                if (!known_.contains(process) && ::kill(process, SIGSTOP) == 0) {
                    threads_ = threads_of(process);
                    stopped_ = process;
                    break;
                }
            }
        }
    }

    const std::set<pid_t> known_;
    std::atomic<bool> done_{false};
    std::atomic<pid_t> stopped_{0};
    std::atomic<int> threads_{0};
    std::thread watching_;
};

TEST_F(WebKitGtkLoadTimeoutTest, CountsFromTheStartOfTheRequestAndEndsEveryLoadWithOneReport) {
    // A time-out that a busy machine answers the page well within, on the tree's time scale.
    const std::chrono::seconds timeout(8 * tavit::testing::testTimeScale());
    // The engine does not begin the load until well after the time-out (as a web process that a machine busy
    // with other work starts late): the host's policy answer, which the engine waits for, comes late.
    navigation_->clear();
    hold_the_next_policy_answer();
    view_->load_request(service_.url("/page"), timeout);
    wait_for_the_held_policy_answer();
    tavit::testing::turnMainContextFor(2 * timeout);
    navigation_->allow_held();
    // The load then runs as if nothing had happened: the page is there, and it is reported once.
    wait_for_end();
    expect_page("Served");
    navigation_->clear();
    view_->load_html_string("<!doctype html><title>Between</title>", std::nullopt);
    wait_for_end();
    expect_page("Between");

    // A page that does not come within the time-out of its request is stopped and reported once, as timed
    // out.
    load("/late", std::chrono::seconds(1));
    EXPECT_EQ(navigation_->failed, 1);
    EXPECT_EQ(joined(navigation_->failures), "The request timed out.; ");
    EXPECT_EQ(navigation_->finished, 0);
}

// How the engine comes to never begin a load, or never to end one, once its web process runs.
enum class Stall {
    // The web process is stopped for good (as a machine starved for good would leave it).
    web_process_stopped,
    // The same once the load has begun: the load's time-out stops it, and the web process never ends it.
    web_process_stopped_after_the_start,
    // The engine drops the load during its policy check: a stop reaches the web process before the answer.
    stopped_during_the_policy_check,
    // The web process ends during the policy check.
    web_process_ended_during_the_policy_check,
};

TEST_F(WebKitGtkLoadTimeoutTest, ALoadTheEngineNeverBeginsEndsInOneFailureAndTheNextLoadWorks) {
    for (const Stall stall :
         {Stall::web_process_stopped, Stall::web_process_stopped_after_the_start,
          Stall::stopped_during_the_policy_check, Stall::web_process_ended_during_the_policy_check}) {
        SCOPED_TRACE("stall " + std::to_string(static_cast<int>(stall)));
        // A running web process, well past its start.
        load("/page", std::chrono::seconds(60));
        expect_page("Served");
        // Long enough for a running web process to begin a load, on the tree's time scale.
        const std::chrono::seconds limit(2 * tavit::testing::testTimeScale());
        view_->set_stalled_engine_limit(limit);
        navigation_->clear();
        const auto asked = std::chrono::steady_clock::now();
        if (stall == Stall::web_process_stopped) {
            stop_the_web_processes();
            view_->load_request(service_.url("/page"), std::chrono::seconds(60));
        } else if (stall == Stall::web_process_stopped_after_the_start) {
            view_->load_request(service_.url("/late"), std::chrono::seconds(1));
            tavit::testing::waitUntilInMainContext([&] { return navigation_->started > 0; },
                                                   "the load's start");
            stop_the_web_processes();
        } else {
            hold_the_next_policy_answer();
            view_->load_request(service_.url("/page"), std::chrono::seconds(60));
            wait_for_the_held_policy_answer();
            if (stall == Stall::stopped_during_the_policy_check) {
                webkit_web_view_stop_loading(view_->native());
            } else {
                webkit_web_view_terminate_web_process(view_->native());
            }
            tavit::testing::turnMainContextFor(std::chrono::milliseconds(100));
            navigation_->allow_held();
        }
        wait_for_end();
        EXPECT_EQ(navigation_->finished, 0);
        if (stall == Stall::web_process_ended_during_the_policy_check) {
            // The engine tells of its web process's end: the load fails at once.
            EXPECT_EQ(joined(navigation_->failures), "The web process ended.; ");
        } else {
            EXPECT_GE(std::chrono::steady_clock::now() - asked, limit);
            EXPECT_EQ(joined(navigation_->failures), stall == Stall::web_process_stopped_after_the_start
                                                         ? "The request timed out.; "
                                                         : "The web engine did not begin the load.; ");
        }
        // The stalled web process is gone, not left stopped.
        for (const pid_t process : stopped_) {
            EXPECT_FALSE(stopped_process_left(process)) << process;
        }

        // The error page, and the page asked for again from it, load in a new web process.
        view_->set_stalled_engine_limit(kStalledEngineLimit);
        navigation_->clear();
        view_->load_html_string("<!doctype html><title>Loading Error</title>", std::nullopt);
        wait_for_end();
        expect_page("Loading Error");
        load("/page", std::chrono::seconds(60));
        expect_page("Served");
    }
}

TEST_F(WebKitGtkLoadTimeoutTest,
       AWebProcessStoppedAsItAppearsFailsTheLoadAndLeavesTheProgramAndOtherViewsAlone) {
    // Another view (the wall beside the sidebar) whose running web process is stopped: not the failing
    // view's to touch.
    const std::set<pid_t> before_the_wall = engine_processes("WebKitWebProces");
    const auto wall = WebKitGtkWebView::make();
    const auto wall_window = gtk::GObjectRef<GtkWindow>::sink(GTK_WINDOW(gtk_window_new()));
    gtk_window_set_child(wall_window.get(), wall->widget());
    gtk_window_present(wall_window.get());
    const auto wall_reports = std::make_shared<TimedNavigation>();
    wall->set_navigation_delegate(wall_reports);
    wall->load_request(service_.url("/page"), std::chrono::seconds(60));
    tavit::testing::waitUntilInMainContext([&] { return wall_reports->ended() > 0; }, "the wall's page");
    ASSERT_EQ(wall_reports->finished, 1);
    std::set<pid_t> wall_processes;
    for (const pid_t process : engine_processes("WebKitWebProces")) {
        if (!before_the_wall.contains(process)) {
            ::kill(process, SIGSTOP);
            stopped_.insert(process);
            wall_processes.insert(process);
        }
    }
    ASSERT_FALSE(wall_processes.empty());

    // Long enough for a web process let go early to start and begin the load, on the tree's time scale.
    const std::chrono::seconds limit(8 * tavit::testing::testTimeScale());
    for (const bool released_before_the_bound : {false, true}) {
        SCOPED_TRACE(released_before_the_bound ? "released before the bound" : "stopped for good");
        // The view's page, then its web process's end: the next load needs a new one.
        load("/page", std::chrono::seconds(60));
        expect_page("Served");
        navigation_->clear();
        webkit_web_view_terminate_web_process(view_->native());
        wait_for_end();
        view_->set_stalled_engine_limit(limit);
        navigation_->clear();
        pid_t stopped = 0;
        const auto asked = std::chrono::steady_clock::now();
        {
            StopAsItAppears stopper;
            view_->load_request(service_.url("/page"), std::chrono::seconds(60));
            tavit::testing::waitUntilInMainContext([&] { return stopper.stopped() != 0; },
                                                   "the view's new web process");
            stopped = stopper.stopped();
            // Before it has begun its own work: one thread.
            EXPECT_EQ(stopper.threads_when_stopped(), 1);
        }
        if (released_before_the_bound) {
            tavit::testing::turnMainContextFor(limit / 8);
            ::kill(stopped, SIGCONT);
            wait_for_end();
            expect_page("Served");
        } else {
            stopped_.insert(stopped);
            wait_for_end();
            EXPECT_GE(std::chrono::steady_clock::now() - asked, limit);
            EXPECT_EQ(joined(navigation_->failures), "The web engine did not begin the load.; ");
            EXPECT_EQ(navigation_->finished, 0);
            // Let go, it ends by itself: nothing of it is left, stopped or not.
            tavit::testing::waitUntilInMainContext([&] { return threads_of(stopped) == 0; },
                                                   "the end of the stalled web process");
        }
        // The other view's processes are still stopped.
        for (const pid_t process : wall_processes) {
            EXPECT_TRUE(stopped_process_left(process)) << process;
        }

        // The error page, and the page asked for again from it, load in a new web process.
        view_->set_stalled_engine_limit(kStalledEngineLimit);
        navigation_->clear();
        view_->load_html_string("<!doctype html><title>Loading Error</title>", std::nullopt);
        wait_for_end();
        expect_page("Loading Error");
        load("/page", std::chrono::seconds(60));
        expect_page("Served");
    }
    for (const pid_t process : wall_processes) {
        ::kill(process, SIGCONT);
    }
    gtk_window_destroy(wall_window.get());
}

}  // namespace
}  // namespace tavit::platform::webkitgtk::testing
