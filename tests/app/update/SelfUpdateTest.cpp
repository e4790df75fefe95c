// The app's self-update: the delegate's feed and channels per environment, and whole update cycles against
// a feed served by the service stand-in, checked through the lines the delegate prints.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>

#include "tavit/app/update/AppUpdaterDelegate.h"
#include "tavit/app/update/SelfUpdateController.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/appcast/AppcastLimits.h"
#include "tavit/config/Deployment.h"
#include "tavit/http/IoThread.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/HostileFeeds.h"
#include "tavit/testing/Wait.h"

namespace tavit::app::update {
namespace {

using common::environment::Environment;
using standins::service::Reply;

// Builds one appcast item whose build number also ends its short version and its download name:
// "3990" gives 1.15.3990 and Tavit-3990.zip. Without a channel the channel element is left out
// entirely, which puts the item in the default channel. The text goes in unescaped, so arguments
// must not hold markup characters.
std::string item(const std::string& version, const std::string& channel = "") {
    std::string text = "<item><title>Tavit " + version + "</title><sparkle:version>" + version +
                       "</sparkle:version><sparkle:shortVersionString>1.15." + version +
                       "</sparkle:shortVersionString>";
    if (!channel.empty())
        text += "<sparkle:channel>" + channel + "</sparkle:channel>";
    return text + "<enclosure url=\"https://downloads.example.com/Tavit-" + version +
           ".zip\" length=\"5\" type=\"application/octet-stream\"/></item>";
}

// Wraps ready-made items in an RSS document. The raw string stops just after the quote that opens
// the xmlns:sparkle value, and the literal after the namespace URI closes that quote, so the two
// pieces have to be changed together.
std::string feed(const std::string& items) {
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?><rss version="2.0" xmlns:sparkle=")") +
           std::string(config::kAppcastNamespaceURI) + "\"><channel>" + items + "</channel></rss>";
}

TEST(AppUpdaterDelegate, OnlyProductionKeepsTheConfiguredFeedAndTheDefaultChannel) {
    // The three hosts differ so that the URL expected further down shows which one the delegate
    // builds on: the second, the download host.
    const common::endpoints::ServiceWebHosts hosts{"https://www.example.com", "https://download.example.com",
                                                   "https://static.example.com"};
    const AppUpdaterDelegate production(Environment::production, hosts);
    // An empty feed URL leaves the choice to the controller's configured feed, and an empty
    // channel set means that no channel beyond the default one is accepted.
    EXPECT_FALSE(production.feedUrl().has_value());
    EXPECT_TRUE(production.channels().empty());
    for (Environment environment : {Environment::stage, Environment::auth2, Environment::auth3,
                                    Environment::local, Environment::test}) {
        const AppUpdaterDelegate other(environment, hosts);
        EXPECT_EQ(other.feedUrl(), "https://download.example.com/tavit-for-mac/updates/appcast.xml");
        EXPECT_EQ(other.channels(), std::set<std::string>{"development"});
    }
}

class SelfUpdateTest : public ::testing::Test {
  protected:
    void TearDown() override {
        loop_.close();
        scope_.close();
    }

    std::shared_ptr<SelfUpdateController> controller(Environment environment) {
        const common::endpoints::ServiceWebHosts hosts{standIn_.baseUrl(), standIn_.baseUrl(),
                                                       standIn_.baseUrl()};
        return SelfUpdateController::make(std::make_shared<AppUpdaterDelegate>(environment, hosts, out_),
                                          {.configuredFeedUrl = standIn_.url("/tavit-for-mac/appcast.xml"),
                                           .hostVersion = "3967",
                                           .session = session_,
                                           .main = loop_,
                                           .scope = scope_,
                                           .now = [] { return std::chrono::system_clock::now(); }},
                                          {});
    }

    // Splits a copy of what has been printed, so calling it consumes nothing. The newline that
    // ends the last line adds no empty entry, and trailing spaces are kept, as in
    // "didFinishUpdateCycle: userInitiated " after a cycle without an error.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

    // Runs one whole cycle: the loop is turned until the updater reports that it is no longer
    // running, then once more until idle for work still queued. A temporary controller passed in
    // lives to the end of the calling expression, and so through the wait.
    void checkAndWait(const std::shared_ptr<SelfUpdateController>& updater) {
        updater->checkForUpdates();
        tavit::testing::waitUntil(loop_, [&] { return !updater->isCycleRunning(); });
        loop_.run_until_idle();
    }

    standins::service::ServiceStandIn standIn_;
    platform::http::IoThread io_;
    platform::http::Session session_{
        io_, [this] {
            platform::http::SessionConfiguration configuration;
            configuration.trust = platform::http::TlsTrust::only(standIn_.authority().certificatePem());
            return configuration;
        }()};
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"test"};
    std::ostringstream out_;
};

TEST_F(SelfUpdateTest, EachEnvironmentReadsItsFeedAndChannels) {
    // The development build sits in both feeds; only non-production builds may take it.
    const std::string items = item("3960") + item("3967") + item("3990") + item("4100", "development");
    standIn_.on("GET", "/tavit-for-mac/appcast.xml", Reply::withStatus(200, feed(items)));
    standIn_.on("GET", "/tavit-for-mac/updates/appcast.xml", Reply::withStatus(200, feed(items)));

    checkAndWait(controller(Environment::production));
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"didFindValidUpdate: 3990", "didFinishUpdateCycle: userInitiated "}));
    // The cycle's result would be the same from either feed in production, as both hold the same
    // items; the path of the last request settles which was read.
    EXPECT_EQ(standIn_.requests().back().path, "/tavit-for-mac/appcast.xml");

    out_.str("");
    checkAndWait(controller(Environment::stage));
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"didFindValidUpdate: 4100", "didFinishUpdateCycle: userInitiated "}));
    EXPECT_EQ(standIn_.requests().back().path, "/tavit-for-mac/updates/appcast.xml");
}

TEST_F(SelfUpdateTest, NoNewerBuildAndAFailedFeedEachEndTheCycleWithTheirError) {
    standIn_.on("GET", "/tavit-for-mac/appcast.xml",
                Reply::withStatus(200, feed(item("3960") + item("3967"))));
    checkAndWait(controller(Environment::production));
    const std::string upToDate = "You’re up to date: build 3967 is the newest version available.";
    EXPECT_EQ(lines(), (std::vector<std::string>{"didNotFindUpdate: " + upToDate,
                                                 "didFinishUpdateCycle: userInitiated " + upToDate}));

    // One reply fails at the HTTP level, the other arrives with status 200 but breaks off inside
    // an item. Both have to surface as the same kind of error.
    for (const Reply& reply :
         {Reply::withStatus(500, "down"), Reply::withStatus(200, "<rss><channel><item>")}) {
        out_.str("");
        standIn_.on("GET", "/tavit-for-mac/appcast.xml", reply);
        checkAndWait(controller(Environment::production));
        const auto printed = lines();
        // Stops here on a wrong count, because the checks below index both lines.
        ASSERT_EQ(printed.size(), 2u);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the line begins with this text. The rest of the message depends on the failure and
        // is left open.
        EXPECT_EQ(
            printed[0].rfind("didAbortWithError: An error occurred in retrieving update information: ", 0),
            0u)
            << printed[0];
        // The 19 characters cut off are "didAbortWithError: ", which leaves the bare message that
        // the closing line has to repeat.
        EXPECT_EQ(printed[1], "didFinishUpdateCycle: userInitiated " + printed[0].substr(19));
    }
}

TEST_F(SelfUpdateTest, AFeedPastTheLongestIsRefusedThoughTheSessionWouldTakeIt) {
    // Both within the session's own limit; padded with white space between the items.
    const std::string items = item("3990");
    const std::string bare = feed(items);
    // The white space that brings the feed to exactly the limit: bare size plus padding equals
    // kLongestAppcast, so an extra of 0 is the longest feed accepted and an extra of 1 is one byte
    // too many. The subtraction is unsigned and needs the bare feed to be shorter than the limit.
    const std::size_t padding = common::appcast::kLongestAppcast - bare.size();
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(extra);
        out_.str("");
        standIn_.on("GET", "/tavit-for-mac/appcast.xml",
                    Reply::withStatus(200, feed(items + std::string(padding + extra, ' '))));
        checkAndWait(controller(Environment::production));
        const std::string expected =
            extra == 0
                ? "didFindValidUpdate: 3990"
                : "didAbortWithError: An error occurred in retrieving update information: The update feed "
                  "is larger than " +
                      std::to_string(common::appcast::kLongestAppcast) + " bytes.";
        ASSERT_FALSE(lines().empty());
        EXPECT_EQ(lines().front(), expected);
    }
}

// The app reads its own feed as the add-in reads its: a feed whose markup is not what its bytes show (a
// document type's entities and defaults, another encoding), or whose plain markup would build hundreds of
// megabytes, ends the cycle with the error that refuses it, before it is parsed.
TEST_F(SelfUpdateTest, AHostileFeedOfEachShapeEndsTheCycleWithAClearError) {
    for (const tavit::testing::HostileFeed& hostile : tavit::testing::hostileFeeds(item("3990"))) {
        out_.str("");
        Reply reply = Reply::withStatus(200, hostile.make());
        // Keeps each shape within the length limit, so that the refusal comes from its content and
        // not from the size check tested above.
        ASSERT_LE(reply.body.size(), common::appcast::kLongestAppcast) << hostile.name;
        // Bytes of no type the stand-in compresses: compressing 4 MB on a busy machine takes seconds.
        reply.contentType = "application/octet-stream";
        standIn_.on("GET", "/tavit-for-mac/appcast.xml", std::move(reply));
        checkAndWait(controller(Environment::production));
        ASSERT_FALSE(lines().empty()) << hostile.name;
        EXPECT_EQ(lines().front(),
                  "didAbortWithError: An error occurred in retrieving update information: " + hostile.error)
            << hostile.name;
    }
}

TEST_F(SelfUpdateTest, EveryMenuChoiceChecksAgainAndTheUpdaterStartsOnce) {
    standIn_.on("GET", "/tavit-for-mac/appcast.xml", Reply::withStatus(200, feed(item("3990"))));
    // One updater is kept for the whole test, because the started state and the running cycle
    // belong to it.
    const auto updater = controller(Environment::production);
    EXPECT_FALSE(updater->isStarted());
    checkAndWait(updater);
    checkAndWait(updater);
    EXPECT_TRUE(updater->isStarted());
    // Two cycles make two requests and print two lines each, hence 2 and 4 here.
    EXPECT_EQ(standIn_.requestCount(), 2u);
    EXPECT_EQ(lines().size(), 4u);

    // A check asked for while a cycle runs is not started a second time. The feed holds its answer until
    // both checks are in, so the first cycle is still running when the second one is asked for however
    // slowly this machine runs.
    std::promise<void> release;
    // A shared future can be copied, which lets the reply handler hold its own copy while the test
    // keeps the promise.
    std::shared_future<void> released = release.get_future().share();
    const std::string answer = feed(item("3990"));
    standIn_.on("GET", "/tavit-for-mac/appcast.xml",
                [released, answer](const standins::service::RecordedRequest&) {
                    // The wait is bounded so that the handler comes back even if the test never
                    // reaches the release.
                    released.wait_for(std::chrono::seconds(30));
                    return Reply::withStatus(200, answer);
                });
    updater->checkForUpdates();
    updater->checkForUpdates();
    // The third request is the held one, after the two answered above. Once it has been counted,
    // the first of the two new checks is known to have reached the feed.
    tavit::testing::waitUntil(loop_, [&] { return standIn_.requestCount() == 3u; });
    // Gives the second check its chance to start a cycle, so that the final counts would show it.
    loop_.run_until_idle();
    EXPECT_TRUE(updater->isCycleRunning());
    release.set_value();
    tavit::testing::waitUntil(loop_, [&] { return !updater->isCycleRunning(); });
    loop_.run_until_idle();
    // One cycle for two checks brings the totals to 3 requests and 6 lines; a second cycle would
    // have made them 4 and 8.
    EXPECT_EQ(standIn_.requestCount(), 3u);
    EXPECT_EQ(lines().size(), 6u);
}

}  // namespace
}  // namespace tavit::app::update
