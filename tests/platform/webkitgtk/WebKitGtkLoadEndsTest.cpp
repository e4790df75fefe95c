// Every navigation of the main frame ends in one report, through the real engine and servers that misbehave
// on purpose: the request's time-out is an idle one (a load whose document has no word of the engine for it
// fails as timed out, before or after its commit, and a load whose data keeps coming does not), a page whose
// document came whole stays whatever it still loads (it ends finished, at the latest a time-out after the
// document), the page's own navigations
// have the same bounds, a web process that ends fails the page it held at once, and the engine's late words
// of a replaced load are that load's, never the next one's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DisplayFixture.h"
#include "NavigationReports.h"
#include "ScriptedHttpServer.h"
#include "tavit/testing/GlibWait.h"
#include "tavit/testing/TimeScale.h"

namespace tavit::platform::webkitgtk::testing {
namespace {

using std::chrono::milliseconds;
using Script = ScriptedHttpServer::Script;

const std::string kServedPage = "<!doctype html><title>Served</title><p>" + std::string(4000, 'x') + "</p>";

class WebKitGtkLoadEndsTest : public DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        view_->set_navigation_delegate(reports_);
        server_.on("/page", {{{milliseconds(0), ScriptedHttpServer::answer(kServedPage)}}});
        server_.on("/hang", {{}, true});
    }
    void TearDown() override {
        server_.stop();
        DisplayTest::TearDown();
    }

    // The request's time-out of the cases: long enough for a busy machine to answer the loads that must
    // succeed well within it, on the tree's time scale.
    static milliseconds timeout() { return milliseconds(8000 * tavit::testing::testTimeScale()); }
    static std::chrono::seconds timeout_seconds() {
        return std::chrono::seconds(8 * tavit::testing::testTimeScale());
    }

    void wait_for_ends(int count) {
        tavit::testing::waitUntilInMainContext(
            [&] { return reports_->ended() >= count; },
            [&] { return "the load's end; the view at " + view_->url().value_or("nothing"); });
        // Nothing more comes of it.
        tavit::testing::turnMainContextFor(milliseconds(300));
    }
    void expect_page() {
        tavit::testing::waitUntilInMainContext([&] { return view_->title() == "Served"; },
                                               "the page's title");
    }
    // What the error page's retry does: the page assigns its location.
    void navigate_from_the_page(const std::string& path) {
        view_->evaluate_javascript("window.location.assign('" + server_.url(path) + "'); 0", [](auto) {});
    }
    void show_a_text(const std::string& title) {
        reports_->clear();
        view_->load_html_string("<!doctype html><title>" + title + "</title>", server_.url("/"));
        wait_for_ends(1);
        ASSERT_EQ(reports_->finished, 1) << reports_->failure_texts();
    }

    ScriptedHttpServer server_;
    std::shared_ptr<NavigationReports> reports_ = std::make_shared<NavigationReports>();
};

struct IdleCase {
    const char* name;
    Script script;
    // Whether the page loads; else it fails as timed out.
    bool loads;
    // The document comes whole at once: the navigation ends finished at the latest a time-out later,
    // whatever the page still loads.
    bool document_at_once = false;
};

// A page that loads `more` after its document.
std::string page_with(const std::string& more) {
    return "<!doctype html><title>Served</title>" + more + "<p>" + std::string(4000, 'x') + "</p>";
}

TEST_F(WebKitGtkLoadEndsTest, ALoadFailsOnlyAfterItsTimeOutWithoutProgressAndTheRetryThenLoads) {
    const milliseconds t = timeout();
    const std::string head = ScriptedHttpServer::headers(kServedPage.size());
    // The first kilobyte at once (the engine reads the first 512 bytes of a body before it tells of its
    // response), then one byte every eighth of the time-out, for three time-outs.
    Script trickle{{{milliseconds(0), head + kServedPage.substr(0, 1000)}}};
    for (std::size_t i = 1000; i < 1024; ++i) {
        trickle.steps.push_back({t / 8, std::string(1, kServedPage[i])});
    }
    trickle.steps.push_back({t / 8, kServedPage.substr(1024)});
    // An image of 64 bytes sent a byte every eighth of the time-out: eight time-outs.
    Script trickled_image{{{milliseconds(0),
                            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: no-store\r\n"
                            "Connection: close\r\nContent-Length: 64\r\n\r\n"}}};
    for (int i = 0; i < 64; ++i) {
        trickled_image.steps.push_back({t / 8, "x"});
    }
    server_.on("/trickled-image", trickled_image);
    const std::string stalling_page = page_with("<img src=/hang>");
    const auto at_once = [](const std::string& html) {
        return Script{{{milliseconds(0), ScriptedHttpServer::answer(html)}}};
    };
    const std::vector<IdleCase> cases{
        {"first byte after half the time-out", {{{t / 2, ScriptedHttpServer::answer(kServedPage)}}}, true},
        {"first byte after twice the time-out", {{{2 * t, ScriptedHttpServer::answer(kServedPage)}}}, false},
        {"accepts and never answers", {{}, true}, false},
        {"headers, then silence", {{{milliseconds(0), head}}, true}, false},
        {"headers and part of the body, then silence",
         {{{milliseconds(0), head + kServedPage.substr(0, 3000)}}, true},
         false},
        {"one byte every eighth of the time-out for three time-outs", trickle, true},
        {"a page whose image hangs", at_once(page_with("<img src=/hang>")), true, true},
        {"a page whose image comes a byte every eighth of the time-out",
         at_once(page_with("<img src=/trickled-image>")), true, true},
        {"a page whose font hangs",
         at_once(page_with("<style>@font-face{font-family:Late;src:url(/hang)}p{font-family:Late}</style>")),
         true, true},
        {"a page whose style sheet hangs", at_once(page_with("<link rel=stylesheet href=/hang>")), true,
         true},
        {"a page whose asynchronous script hangs", at_once(page_with("<script async src=/hang></script>")),
         true, true},
        {"a page whose fetch after its load hangs",
         at_once(page_with("<script>addEventListener('load', () => fetch('/hang'))</script>")), true, true},
        {"a document with a hanging image that stalls in its body",
         {{{milliseconds(0),
            ScriptedHttpServer::headers(stalling_page.size()) + stalling_page.substr(0, 3000)}},
          true},
         false},
    };
    for (const IdleCase& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string path = "/case" + std::to_string(&row - cases.data());
        server_.on(path, row.script);
        reports_->clear();
        const auto asked = std::chrono::steady_clock::now();
        view_->load_request(server_.url(path), timeout_seconds());
        wait_for_ends(1);
        EXPECT_EQ(reports_->started, 1);
        EXPECT_EQ(reports_->ended(), 1);
        if (row.loads) {
            EXPECT_EQ(reports_->finished, 1) << reports_->failure_texts();
            if (row.document_at_once) {
                // At the latest the time-out after the document, which came at once.
                EXPECT_LT(std::chrono::steady_clock::now() - asked, t + t / 2);
            }
            expect_page();
            continue;
        }
        ASSERT_EQ(reports_->failed, 1);
        EXPECT_NE(reports_->failures[0].find("The request timed out."), std::string::npos)
            << reports_->failure_texts();
        // Not before a whole time-out after the server's last bytes (all at once, at the start).
        EXPECT_GE(std::chrono::steady_clock::now() - asked, t);

        // The server answers now: the retry (the page assigns its location) loads, with one report.
        server_.on(path, {{{milliseconds(0), ScriptedHttpServer::answer(kServedPage)}}});
        show_a_text("Loading Error");
        reports_->clear();
        navigate_from_the_page(path);
        wait_for_ends(1);
        EXPECT_EQ(reports_->finished, 1) << reports_->failure_texts();
        EXPECT_EQ(reports_->failed, 0);
        expect_page();
    }
}

TEST_F(WebKitGtkLoadEndsTest, ANavigationThePageStartsHasTheBoundsOfARequestAndOneReport) {
    // The view's request time-out, for the navigations its pages start too.
    view_->load_request(server_.url("/page"), timeout_seconds());
    wait_for_ends(1);
    for (const int presses : {1, 2}) {
        SCOPED_TRACE(std::to_string(presses) + " presses of the retry while the server hangs");
        show_a_text("Loading Error");
        reports_->clear();
        const auto pressed = std::chrono::steady_clock::now();
        navigate_from_the_page("/hang");
        if (presses == 2) {
            tavit::testing::waitUntilInMainContext([&] { return reports_->started == 1; }, "the first retry");
            navigate_from_the_page("/hang");
        }
        wait_for_ends(presses);
        tavit::testing::waitUntilInMainContext(
            [&] {
                return reports_->failures.size() == static_cast<std::size_t>(presses) &&
                       reports_->failures.back().find("timed out") != std::string::npos;
            },
            [&] { return reports_->failure_texts(); });
        EXPECT_EQ(reports_->started, presses);
        EXPECT_EQ(reports_->ended(), presses) << reports_->failure_texts();
        EXPECT_EQ(reports_->finished, 0);
        EXPECT_GE(std::chrono::steady_clock::now() - pressed, timeout());
    }
}

enum class Moment { during_a_load, after_the_page_loaded, on_the_error_page };

TEST_F(WebKitGtkLoadEndsTest, AWebProcessThatEndsFailsThePageItHeldAtOnceAndTheNextLoadRunsInANewOne) {
    for (const Moment moment :
         {Moment::during_a_load, Moment::after_the_page_loaded, Moment::on_the_error_page}) {
        SCOPED_TRACE("moment " + std::to_string(static_cast<int>(moment)));
        // The view's time-out far above the case's: only the process's end can end the load in time.
        reports_->clear();
        view_->load_request(server_.url("/page"), std::chrono::seconds(600));
        wait_for_ends(1);
        ASSERT_EQ(reports_->finished, 1) << reports_->failure_texts();
        if (moment == Moment::on_the_error_page) {
            show_a_text("Loading Error");
        }
        reports_->clear();
        if (moment == Moment::during_a_load) {
            view_->load_request(server_.url("/hang"), std::chrono::seconds(600));
            tavit::testing::waitUntilInMainContext([&] { return reports_->started == 1; },
                                                   "the load's start");
        }
        const std::set<pid_t> killed = engine_processes("WebKitWebProces");
        ASSERT_FALSE(killed.empty());
        for (const pid_t process : killed) {
            ::kill(process, SIGKILL);
        }
        wait_for_ends(1);
        EXPECT_EQ(reports_->finished, 0);
        EXPECT_EQ(
            reports_->failure_texts(),
            std::string(moment == Moment::during_a_load ? "" : "committed: ") + "The web process ended.; ");

        // The error page, and the page again from it, load in a new web process.
        show_a_text("Loading Error");
        reports_->clear();
        navigate_from_the_page("/page");
        wait_for_ends(1);
        EXPECT_EQ(reports_->finished, 1) << reports_->failure_texts();
        expect_page();
        for (const pid_t process : engine_processes("WebKitWebProces")) {
            EXPECT_EQ(killed.count(process), 0u);
        }
    }
}

TEST_F(WebKitGtkLoadEndsTest, TheLateEndOfAReplacedLoadLeavesTheNextLoadItsBoundsAndItsOwnReport) {
    for (const bool engine_begins_the_next : {true, false}) {
        SCOPED_TRACE(engine_begins_the_next ? "the next load hangs"
                                            : "the engine never begins the next load");
        reports_->clear();
        view_->load_request(server_.url("/hang"), std::chrono::seconds(600));
        tavit::testing::waitUntilInMainContext([&] { return reports_->started == 1; },
                                               "the first load's start");
        // Asked for while the engine still runs the first: its cancellation and end come after this call.
        // The engine that never begins the next load has a short stall limit, on the tree's time scale.
        if (!engine_begins_the_next) {
            view_->set_stalled_engine_limit(std::chrono::seconds(2 * tavit::testing::testTimeScale()));
        }
        reports_->hold_policy = !engine_begins_the_next;
        view_->load_request(server_.url("/hang"), timeout_seconds());
        // The first load's report is that it was replaced.
        EXPECT_EQ(reports_->failure_texts(), "The load was replaced by another.; ");
        wait_for_ends(2);
        EXPECT_EQ(reports_->finished, 0);
        EXPECT_EQ(reports_->failure_texts(),
                  std::string("The load was replaced by another.; ") +
                      (engine_begins_the_next ? "The request timed out.; "
                                              : "The web engine did not begin the load.; "));
        reports_->hold_policy = false;
        if (reports_->held) {
            reports_->allow_held();
        }
        view_->set_stalled_engine_limit(kStalledEngineLimit);
        show_a_text("Between");
    }
}

}  // namespace
}  // namespace tavit::platform::webkitgtk::testing
