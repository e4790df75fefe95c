// A feed served by a hostile or broken server: too long a body, or too many items, fails the check with a
// clear error before the feed is read whole, and the reading's memory stays bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "UpdaterTestSupport.h"
#include "tavit/common/appcast/AppcastLimits.h"
#include "tavit/config/Deployment.h"
#include "tavit/standins/service/AddinUpdateRoutes.h"
#include "tavit/standins/service/TestCertificateAuthority.h"
#include "tavit/testing/ChildRun.h"
#include "tavit/testing/HostileFeeds.h"

namespace tavit::addin::updates {
namespace {

namespace http = platform::http;
using common::appcast::AppcastTooLargeError;
using common::appcast::kLongestAppcast;
using common::appcast::kMostAppcastItems;
using standins::service::AddinUpdateRoutes;
using standins::service::ServiceStandIn;

constexpr const char* kLimitsFeedPath = "/tavit-for-mac/updates/appcast.xml";

const standins::service::TestCertificateAuthority& limitsAuthority() {
    static const standins::service::TestCertificateAuthority authority;
    return authority;
}

// A feed of `count` items, each an older build than the running one, `padding` bytes of notes apiece.
std::string feedOf(std::size_t count, std::size_t padding = 0) {
    std::string feed = "<rss version=\"2.0\" xmlns:sparkle=\"" + std::string(config::kAppcastNamespaceURI) +
                       "\"><channel><title>Tavit</title>";
    const std::string notes(padding, 'n');
    for (std::size_t i = 0; i < count; ++i) {
        feed.append("<item><sparkle:version>")
            .append(std::to_string(1000 + i % 2000))
            .append("</sparkle:version><description>")
            .append(notes)
            .append("</description><enclosure url=\"https://download.example/u.zip\" length=\"1\"/></item>");
    }
    return feed.append("</channel></rss>");
}

class AddinUpdaterFeedLimitsTest : public ::testing::Test, public testing::UpdaterFixture {
  protected:
    AddinUpdaterFeedLimitsTest() { setPreference(kLocalEnabledOverrideKey, true); }

    // The state and error a check ends with after reading `feed` from the stand-in.
    AddinUpdater::Fields check(std::string feed) {
        routes.serveFeed(kLimitsFeedPath, std::move(feed));
        return checkServed();
    }

    // The same for a feed served as bytes of no type the stand-in compresses: its compression of a large
    // feed on a busy machine takes seconds, which are not the check's.
    AddinUpdater::Fields checkUncompressed(std::string feed) {
        standins::service::Reply reply = standins::service::Reply::withStatus(200, std::move(feed));
        reply.contentType = "application/octet-stream";
        standIn.on("GET", kLimitsFeedPath, std::move(reply));
        return checkServed();
    }

    AddinUpdater::Fields checkServed() {
        http::SessionConfiguration configuration;
        configuration.trust = http::TlsTrust::only(limitsAuthority().certificatePem());
        const std::shared_ptr<AddinUpdater> checker =
            makeUpdater(standIn.url(kLimitsFeedPath), http::Session(io, std::move(configuration)));
        run(checker->checkForUpdates());
        return result(checker->fields());
    }

    ServiceStandIn standIn{ServiceStandIn::Options{&limitsAuthority()}};
    AddinUpdateRoutes routes{standIn};
};

// Also run alone in a child by the memory test below.
TEST_F(AddinUpdaterFeedLimitsTest, AFeedPastItsLimitsFailsTheCheckWithAClearError) {
    // Each feed is made only when it is served, so that the case holds one at a time.
    const struct {
        const char* name;
        std::function<std::string()> feed;
        std::string error;
    } cases[] = {
        // 58,000 items, 14 MB: inside the body cap of a session, far past a feed's.
        {"14 MB of items", [] { return feedOf(58000, 100); }, AppcastTooLargeError::body().what()},
        {"one byte past the body cap", [] { return std::string(kLongestAppcast + 1, ' '); },
         AppcastTooLargeError::body().what()},
        // Tiny items, well inside the body cap.
        {"one item too many", [] { return feedOf(kMostAppcastItems + 1); },
         AppcastTooLargeError::items().what()},
    };
    for (const auto& c : cases) {
        const AddinUpdater::Fields fields = check(c.feed());
        EXPECT_EQ(fields.state, "failed") << c.name;
        EXPECT_EQ(fields.lastError, c.error) << c.name;
        EXPECT_FALSE(fields.isChecking) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(paths().stagedDirectory));
}

// A feed item whose enclosure writes `attributes` attributes (the first `declarations` of them namespace
// declarations), padded to `size` bytes when that is larger.
std::string crowdedFeed(std::size_t attributes, std::size_t declarations, std::size_t size = 0) {
    std::string enclosure = "<enclosure";
    for (std::size_t i = 0; i < attributes || enclosure.size() + 200 < size; ++i) {
        enclosure.append(i < declarations ? " xmlns:n" : " a").append(std::to_string(i)).append("=\"u\"");
    }
    enclosure.append(" url=\"https://download.example/u.zip\" length=\"1\"/>");
    const std::string feed = feedOf(1);
    const std::size_t at = feed.find("<enclosure");
    return feed.substr(0, at) + enclosure + feed.substr(feed.find("/>", at) + 2);
}

// Before the bound, the parser's checks of an element's attributes took time that grew with the square of
// their number, and the feed was parsed twice: 40,000 attributes took 9.8 s, 4 MiB of namespace
// declarations 30 s, 4 MiB of attributes did not end in 300 s. Now each such feed is refused before it is
// parsed, in a few milliseconds past its download; the bound leaves room for a busy two-core machine (and a
// feed read past the bound fails on its error besides).
constexpr std::chrono::seconds kLongestCrowdedCheck{15};

TEST_F(AddinUpdaterFeedLimitsTest, AFeedWithACrowdedElementFailsTheCheckQuicklyWithAClearError) {
    using common::appcast::kMostFeedElementAttributes;
    const struct {
        const char* name;
        std::function<std::string()> feed;
    } cases[] = {
        {"40,000 attributes", [] { return crowdedFeed(40000, 0); }},
        {"4 MiB of namespace declarations", [] { return crowdedFeed(0, SIZE_MAX, kLongestAppcast - 1024); }},
        {"4 MiB of attributes", [] { return crowdedFeed(0, 0, kLongestAppcast - 1024); }},
        {"one attribute too many",
         [] { return crowdedFeed(kMostFeedElementAttributes - 1, 0); }},  // with url and length
    };
    for (const auto& c : cases) {
        const std::string feed = c.feed();
        ASSERT_LE(feed.size(), kLongestAppcast) << c.name;
        const auto started = std::chrono::steady_clock::now();
        const AddinUpdater::Fields fields = checkUncompressed(feed);
        if (tavit::testing::kTimeIsMeaningful) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, kLongestCrowdedCheck) << c.name;
        }
        EXPECT_EQ(fields.state, "failed") << c.name;
        EXPECT_EQ(fields.lastError, AppcastTooLargeError::attributes().what()) << c.name;
        EXPECT_FALSE(fields.isChecking) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(paths().stagedDirectory));

    // At the bound, the feed is read.
    const AddinUpdater::Fields fields = check(crowdedFeed(kMostFeedElementAttributes - 2, 4));
    EXPECT_EQ(fields.state, AddinUpdater::kUpToDate);
    EXPECT_FALSE(fields.lastError);
}

TEST_F(AddinUpdaterFeedLimitsTest, AFeedAtItsLimitsIsRead) {
    const std::string feed = feedOf(kMostAppcastItems, 250);
    ASSERT_LE(feed.size(), kLongestAppcast);
    const AddinUpdater::Fields fields = check(feed);
    EXPECT_EQ(fields.state, AddinUpdater::kUpToDate);
    EXPECT_FALSE(fields.lastError);
    EXPECT_EQ(fields.latestBuild, 2999);
}

// A feed whose markup is not what its bytes show (a document type's entities and defaults, another
// encoding) reached the parser past the scan of crowded elements: 100,000 attributes through an entity took
// 51.5 s. One of plain markup inside the cap built hundreds of megabytes: an item of a million empty
// elements, 360 MB and 6 s; elements of 32 attributes each, some 200 MB. Each is refused before it is
// parsed, by its form or by a count.
TEST_F(AddinUpdaterFeedLimitsTest, AHostileFeedOfEachShapeFailsTheCheckWithAClearError) {
    const std::string feed = feedOf(1);
    const std::size_t item = feed.find("<item>");
    for (const tavit::testing::HostileFeed& hostile :
         tavit::testing::hostileFeeds(feed.substr(item, feed.find("</item>") + 7 - item))) {
        const std::string bytes = hostile.make();
        ASSERT_LE(bytes.size(), kLongestAppcast) << hostile.name;
        const AddinUpdater::Fields fields = checkUncompressed(bytes);
        EXPECT_EQ(fields.state, "failed") << hostile.name;
        EXPECT_EQ(fields.lastError, hostile.error) << hostile.name;
        EXPECT_FALSE(fields.isChecking) << hostile.name;
    }
    EXPECT_FALSE(std::filesystem::exists(paths().stagedDirectory));
}

// Before these limits, reading the 14 MB feed took the check's process to some 890 MB; without the body cap
// alone, 180 MB. The whole case, its stand-in server with the copies of each feed and the client included,
// measures about 110 MB, the check's own part of it a few megabytes over the 4 MiB body.
constexpr long kHostileFeedsPeakKb = 144 * 1024;

TEST(AddinUpdaterFeedMemoryTest, RefusingHostileFeedsKeepsThePeakMemoryBounded) {
    if (!tavit::testing::kPeakMemoryIsMeaningful || tavit::testing::inChildRun()) {
        GTEST_SKIP() << "peak memory is read only in an uninstrumented build";
    }
    const tavit::testing::ChildRun run = tavit::testing::runCaseInChild(
        "AddinUpdaterFeedLimitsTest.AFeedPastItsLimitsFailsTheCheckWithAClearError");
    EXPECT_TRUE(run.passed);
    EXPECT_LT(run.peak_kb, kHostileFeedsPeakKb);
    RecordProperty("peak_kb", std::to_string(run.peak_kb));
}

}  // namespace
}  // namespace tavit::addin::updates
