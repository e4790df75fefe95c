/*
 * Drives a coordinator against a fake web view, fake panels and a recording workspace, with time
 * and the main loop under the test's control. A test calls the view's navigation and UI delegates
 * as a browser engine would, or posts a notification, then reads what the fakes and the captured
 * log recorded. These records grow during a test, so loops over cases clear them or compare with
 * counts taken beforehand. The loading-time test makes a fresh view, host API and coordinator for
 * each case, while the others use the fixture's own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "WebViewCoordinatorFixture.h"

namespace tavit::addin::webview::testing {
namespace {

using ::testing::ElementsAre;
namespace pw = platform::webview;

TEST(WebViewCoordinatorUserAgent, NamesTheSystemsMajorVersionAndTheAddinsBuild) {
    // Starts from the running build and overwrites the two version fields, so the expected text
    // doesn't change with each release. The parts are joined by a dot: 1.14.1 and 3967 give
    // 1.14.1.3967.
    common::environment::AddinBuildInfo build = common::environment::AddinBuildInfo::current();
    build.marketingVersion = "1.14.1";
    build.projectVersion = 3967;
    EXPECT_EQ(WebViewCoordinator::userAgent(14, build),
              "Mozilla/5.0 (Macintosh; macOS 14) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "TavitPowerpointAddinMac/1.14.1.3967");
}

TEST_F(WebViewCoordinatorTest, ConfiguresTheViewAndLoadsWithItsOwnTimeout) {
    EXPECT_TRUE(view_->developer_extras);
    EXPECT_EQ(view_->user_agent,
              WebViewCoordinator::userAgent(14, common::environment::AddinBuildInfo::current()));
    // The coordinator is itself both delegates of the view. The raw pointers are compared because
    // the view hands them out as interface types, to which the coordinator's pointer converts.
    EXPECT_EQ(view_->navigation().get(), coordinator_.get());
    EXPECT_EQ(view_->ui().get(), coordinator_.get());

    coordinator_->loadUrl("https://app.example.com/sidebar");
    ASSERT_EQ(view_->loads.size(), 1U);
    EXPECT_EQ(view_->loads[0].url, "https://app.example.com/sidebar");
    EXPECT_EQ(view_->loads[0].timeout, std::chrono::seconds(60));
    EXPECT_THAT(coordinatorLines(Level::info),
                ElementsAre("Loading address https://app.example.com/sidebar"));
}

// Keeps each report in call order, so comparing the whole list checks the values and also how many
// reports were sent.
class RecordingDelegate final : public WebViewCoordinatorDelegate {
  public:
    void didLoad(double frame, double api) override { reports.emplace_back(frame, api); }
    std::vector<std::pair<double, double>> reports;
};

// Both times count from the latest start: `frame` up to the finished navigation, `api` up to
// markLoaded. A report goes out when an event completes the pair, whichever of the two comes last.
TEST_F(WebViewCoordinatorTest, ReportsBothLoadingTimesOnceTheSecondIsKnown) {
    // Each step: advance the clock by `after` seconds, then play the event.
    enum class Event { start, finish, markLoaded };
    struct Step {
        double after;
        Event event;
    };
    // Both lists are compared whole, so an empty one asserts that nothing was reported or logged
    // as an error.
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::vector<std::pair<double, double>> reports;
        std::vector<std::string> errors;
    };
    const std::string noStartFrame =
        "Unable to measure the navigation time: the `navigationStarted` property is not set";
    const std::string noStartApi =
        "Unable to measure the api loading time: the `navigationStarted` property is not set";
    // Steps hold delays, not points in time. In the first case the start is at 0, the finish at 2
    // and markLoaded at 2 + 3 = 5, which gives {2, 5}. In the reload case the first round gives
    // {1, 2}; the second start is at 10 and its finish at 14, so the frame time is 4 while the api
    // time stays 2. A markLoaded before any start is lost: the later start and finish report
    // nothing.
    const std::vector<Case> cases{
        {"frame then web app", {{0, Event::start}, {2, Event::finish}, {3, Event::markLoaded}}, {{2, 5}}, {}},
        {"web app before frame",
         {{0, Event::start}, {1, Event::markLoaded}, {2, Event::finish}},
         {{3, 1}},
         {}},
        {"web app before any start",
         {{0, Event::markLoaded}, {1, Event::start}, {1, Event::finish}},
         {},
         {noStartApi}},
        {"frame before any start", {{0, Event::finish}}, {}, {noStartFrame}},
        {"reload reports again with the old web-app time",
         {{0, Event::start},
          {1, Event::finish},
          {1, Event::markLoaded},
          {8, Event::start},
          {4, Event::finish}},
         {{1, 2}, {4, 2}},
         {}},
        {"a second markLoaded reports its newest time",
         {{0, Event::start}, {1, Event::finish}, {1, Event::markLoaded}, {2, Event::markLoaded}},
         {{1, 2}, {1, 4}},
         {}},
    };
    // New objects for each case keep measured times from leaking into the next one. The fixture's
    // clock is shared and simply runs on, which is harmless because only differences are reported.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = std::make_shared<FakeWebView>();
        auto hostApi = std::make_shared<IdleHostApi>(view->controller, environment());
        auto coordinator = WebViewCoordinator::make(view, hostApi, coordinatorEnvironment());
        auto delegate = std::make_shared<RecordingDelegate>();
        coordinator->setDelegate(delegate);
        // The log is shared by the whole process and already holds lines from the fixture's
        // coordinator and from earlier cases. Checking starts at this index to skip them.
        const std::size_t start = LogCapture::instance().records("WebViewCoordinator").size();
        for (const Step& step : c.steps) {
            // The clock moves in nanoseconds, so fractional seconds need the explicit cast. The
            // cases use whole seconds, which lets the reported doubles be compared exactly.
            clocks_.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>(step.after)));
            switch (step.event) {
                case Event::start:
                    view->navigation()->did_start_provisional_navigation();
                    break;
                case Event::finish:
                    view->navigation()->did_finish_navigation();
                    break;
                case Event::markLoaded:
                    // The web app's signal comes through a callback on the host API, not through
                    // the navigation delegate. The coordinator clears that callback again in
                    // dispose().
                    hostApi->didLoad();
                    break;
            }
        }
        EXPECT_EQ(delegate->reports, c.reports);
        std::vector<std::string> errors;
        const auto records = LogCapture::instance().records("WebViewCoordinator");
        for (std::size_t i = start; i < records.size(); ++i) {
            if (records[i].level == Level::error)
                errors.push_back(records[i].message);
        }
        EXPECT_EQ(errors, c.errors);
        coordinator->dispose();
    }
}

// The stage at which a load fails picks the title: "Loading Error" while it is provisional,
// "Navigation Error" afterwards. Cancelled loads and loads interrupted by policy leave the current
// page alone at either stage.
TEST_F(WebViewCoordinatorTest, AFailedLoadShowsTheErrorPageButAStoppedOneOrADownloadDoesNot) {
    struct Case {
        bool provisional;
        pw::NavigationErrorKind kind;
        // No title means that no error page may be built or loaded.
        std::optional<std::string> title;
    };
    const std::vector<Case> cases{
        {true, pw::NavigationErrorKind::failed, "Loading Error"},
        {false, pw::NavigationErrorKind::failed, "Navigation Error"},
        {true, pw::NavigationErrorKind::cancelled, std::nullopt},
        {false, pw::NavigationErrorKind::cancelled, std::nullopt},
        {true, pw::NavigationErrorKind::interrupted_by_policy, std::nullopt},
        {false, pw::NavigationErrorKind::interrupted_by_policy, std::nullopt},
    };
    // One load serves all the cases: the coordinator remembers this address and uses it for each
    // error page that follows, even after earlier failures.
    coordinator_->loadUrl("https://app.example.com/wall");
    for (const Case& c : cases) {
        // Both records are emptied so that the size checks below count this case alone.
        errorPages_.clear();
        view_->html_loads.clear();
        const pw::NavigationError error{c.kind, "Could not connect: Connection refused"};
        if (c.provisional) {
            view_->navigation()->did_fail_provisional_navigation(error);
        } else {
            view_->navigation()->did_fail_navigation(error);
        }
        if (!c.title) {
            EXPECT_TRUE(errorPages_.empty());
            EXPECT_TRUE(view_->html_loads.empty());
            continue;
        }
        ASSERT_EQ(errorPages_.size(), 1U);
        EXPECT_EQ(errorPages_[0].title, *c.title);
        EXPECT_EQ(errorPages_[0].message, "Could not connect: Connection refused");
        EXPECT_EQ(errorPages_[0].url, "https://app.example.com/wall");
        ASSERT_EQ(view_->html_loads.size(), 1U);
        // The page's text comes from the fixture's error page function, which wraps the title. The
        // failed address becomes the base URL of the page.
        EXPECT_EQ(view_->html_loads[0].html, "<html>" + *c.title + "</html>");
        EXPECT_EQ(view_->html_loads[0].base_url, "https://app.example.com/wall");
    }
}

TEST_F(WebViewCoordinatorTest, AFailureBeforeAnyLoadShowsTheErrorPageWithoutAddress) {
    view_->navigation()->did_fail_provisional_navigation({pw::NavigationErrorKind::failed, "Offline"});
    ASSERT_EQ(view_->html_loads.size(), 1U);
    // Without an earlier loadUrl there is no address to remember, so the view and the error page
    // function both get nullopt, not an empty string.
    EXPECT_EQ(view_->html_loads[0].base_url, std::nullopt);
    EXPECT_EQ(errorPages_.at(0).url, std::nullopt);
}

TEST_F(WebViewCoordinatorTest, NewWindowsOpenInTheBrowserOnlyForHttpAndHttps) {
    struct Case {
        std::optional<std::string> url;
        bool hasTargetFrame;
        bool opened;
        // Unset means that the case must add no warning at all.
        std::optional<std::string> warning;
    };
    const std::string refused =
        "Unable to open requested address. The URL has invalid scheme. Expected http or https, but was ";
    // The scheme is compared as written, so "HTTPS" is refused like "mailto". An address without a
    // scheme is reported as "(nil)". Two cases are passed over silently: a request without a URL,
    // and one that already has a target frame and so needs no new window.
    const std::vector<Case> cases{
        {"https://www.example.com/help", false, true, std::nullopt},
        {"http://www.example.com/", false, true, std::nullopt},
        {"HTTPS://www.example.com/", false, false, refused + "HTTPS."},
        {"mailto:someone@example.com", false, false, refused + "mailto."},
        {"file:///etc/passwd", false, false, refused + "file."},
        {"www.example.com/no-scheme", false, false, refused + "(nil)."},
        {std::nullopt, false, false, std::nullopt},
        {"https://www.example.com/frame", true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.value_or("no url"));
        // The workspace and the log keep entries from earlier cases, so each check is relative to
        // these counts.
        const auto before = workspace_.opened().size();
        const auto warningsBefore = coordinatorLines(Level::warning).size();
        pw::NavigationAction action;
        action.url = c.url;
        action.has_target_frame = c.hasTargetFrame;
        view_->ui()->create_web_view(action);
        EXPECT_EQ(workspace_.opened().size(), before + (c.opened ? 1 : 0));
        const auto warnings = coordinatorLines(Level::warning);
        if (c.warning) {
            ASSERT_EQ(warnings.size(), warningsBefore + 1);
            EXPECT_EQ(warnings.back(), *c.warning);
        } else {
            EXPECT_EQ(warnings.size(), warningsBefore);
        }
        if (c.opened) {
            EXPECT_EQ(workspace_.opened().back(), *c.url);
            EXPECT_EQ(coordinatorLines(Level::debug).back(),
                      "URL \"" + *c.url + "\" was opened in the system browser.");
        }
    }
    // Whatever the answer, a request for a new window must not replace the page in the view
    // itself.
    EXPECT_TRUE(view_->loads.empty());
}

TEST_F(WebViewCoordinatorTest, DownloadsGoThroughTheSavePanel) {
    std::vector<pw::NavigationActionPolicy> decisions;
    pw::NavigationAction link;
    link.url = "https://app.example.com/export.csv";
    // The same link is decided twice, and only the download flag differs. Each decision is
    // appended, so the list also shows that the callback is called exactly once per request.
    view_->navigation()->decide_policy(link, [&](auto policy) { decisions.push_back(policy); });
    link.should_perform_download = true;
    view_->navigation()->decide_policy(link, [&](auto policy) { decisions.push_back(policy); });
    EXPECT_THAT(decisions,
                ElementsAre(pw::NavigationActionPolicy::allow, pw::NavigationActionPolicy::download));

    FakeDownload download;
    view_->navigation()->navigation_did_become_download(download);
    // The download holds its delegate weakly, hence the lock. The cast selects the coordinator's
    // DownloadDelegate base, so that both sides have the same pointer type.
    const auto delegate = download.delegate.lock();
    ASSERT_EQ(delegate.get(), static_cast<pw::DownloadDelegate*>(coordinator_.get()));

    // The fake panel gives this answer when it is asked, so it has to be set before
    // decide_destination.
    savePanel_.answer = std::filesystem::path("/home/user/export.csv");
    std::vector<std::optional<std::filesystem::path>> destinations;
    delegate->decide_destination(download, std::string("text/csv"), "export.csv",
                                 [&](auto path) { destinations.push_back(path); });
    // A panel without a choice passes nullopt on to the download, and a download without a MIME
    // type leaves the panel's type unset.
    savePanel_.answer = std::nullopt;
    delegate->decide_destination(download, std::nullopt, "data.bin",
                                 [&](auto path) { destinations.push_back(path); });
    EXPECT_THAT(destinations, ElementsAre(std::filesystem::path("/home/user/export.csv"), std::nullopt));
    ASSERT_EQ(savePanel_.requests.size(), 2U);
    EXPECT_EQ(savePanel_.requests[0].suggested_filename, "export.csv");
    EXPECT_EQ(savePanel_.requests[0].allowed_mime_type, "text/csv");
    EXPECT_TRUE(savePanel_.requests[0].can_create_directories);
    EXPECT_EQ(savePanel_.requests[1].allowed_mime_type, std::nullopt);

    delegate->did_fail(download, {pw::NavigationErrorKind::failed, "Disk full"});
    const auto log = coordinatorLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message, "Unable to download file. ERROR=Disk full");
    EXPECT_EQ(log.back().metadata.at("Error").description(), "Disk full");
}

TEST_F(WebViewCoordinatorTest, FileInputsGetAnImageOpenPanel) {
    openPanel_.answer = std::vector<std::filesystem::path>{"/home/user/a.png", "/home/user/b.jpg"};
    std::optional<std::vector<std::filesystem::path>> chosen;
    // The first flag asks for several files and the second for directories. The limit to images is
    // not among these parameters: the coordinator adds it.
    view_->ui()->run_open_panel({true, false}, [&](auto paths) { chosen = paths; });
    EXPECT_EQ(chosen, openPanel_.answer);
    ASSERT_EQ(openPanel_.requests.size(), 1U);
    EXPECT_TRUE(openPanel_.requests[0].allows_multiple_selection);
    EXPECT_FALSE(openPanel_.requests[0].can_choose_directories);
    EXPECT_TRUE(openPanel_.requests[0].images_only);
}

TEST_F(WebViewCoordinatorTest, AuthorizationNotificationsReachThePage) {
    center_.post("authorizationSucceeded");
    center_.post("authorizationFailed", nullptr, {{"error", std::string("invalid_grant")}});
    // An error that isn't a string can't be shown as it is, so the page gets the general text
    // "Authorization failed" instead of 42.
    center_.post("authorizationFailed", nullptr, {{"error", 42}});
    center_.post("authorizationDeleted");
    EXPECT_TRUE(view_->scripts.empty()) << "posted before the main loop ran";
    loop_.run_until_idle();
    std::vector<std::string> objects;
    for (const std::string& script : view_->scripts) {
        // Cuts the 19 characters before the JSON object and the 9 after it: a script of 60
        // characters leaves 32, starting at index 19. Both numbers must change together with the
        // call that wraps the object. Comparing the dumped text also fixes the order of the keys,
        // with "type" first.
        objects.push_back(common::Json::parse(script.substr(19, script.size() - 19 - 9)).dump());
    }
    EXPECT_THAT(objects, ElementsAre(R"({"type":"AuthorizationSucceeded"})",
                                     R"({"type":"AuthorizationFailed","error":"invalid_grant"})",
                                     R"({"type":"AuthorizationFailed","error":"Authorization failed"})",
                                     R"({"type":"AuthorizationDeleted"})"));
}

TEST_F(WebViewCoordinatorTest, DisposeDetachesEverythingAndMayRunTwice) {
    // Registers a handler by hand, so that its removal by dispose() can be seen.
    view_->controller.add_script_message_handler(hostApi_, pw::ContentWorld::page, "markLoaded");
    std::weak_ptr<WebViewCoordinator> weak = coordinator_;
    coordinator_->dispose();
    coordinator_->dispose();
    // The second call does the work again instead of returning early, so stops and removals both
    // count 2 and the log line appears twice.
    EXPECT_EQ(view_->stops, 2);
    EXPECT_EQ(view_->removals, 2);
    EXPECT_EQ(view_->navigation(), nullptr);
    EXPECT_EQ(view_->ui(), nullptr);
    EXPECT_FALSE(view_->controller.has_handler("markLoaded"));
    EXPECT_FALSE(hostApi_->didLoad);
    EXPECT_THAT(coordinatorLines(Level::debug),
                ElementsAre("Disposing WebViewCoordinator.", "Disposing WebViewCoordinator."));

    // Posting after dispose() must reach nobody, even once the loop has run.
    center_.post("authorizationSucceeded");
    loop_.run_until_idle();
    EXPECT_TRUE(view_->scripts.empty());
    // Nothing holds the coordinator once it is disposed and its owner lets go.
    coordinator_.reset();
    // Expires only if neither the view, the host API nor the notification center still owns the
    // coordinator. A strong reference in one of their callbacks would fail here.
    EXPECT_TRUE(weak.expired());
    // Gives the fixture a live coordinator again, so that the member isn't null when the test
    // ends.
    coordinator_ = WebViewCoordinator::make(view_, hostApi_, coordinatorEnvironment());
}

}  // namespace
}  // namespace tavit::addin::webview::testing
