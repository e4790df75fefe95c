// A feed served by a hostile or broken server: too long a body, or too many items, fails the check with a
// clear error before the feed is read whole, and the reading's memory stays bounded.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "UpdaterTestSupport.h"
#include "tavit/common/appcast/AppcastLimits.h"
#include "tavit/config/Deployment.h"
#include "tavit/standins/service/AddinUpdateRoutes.h"
#include "tavit/standins/service/TestCertificateAuthority.h"
#include "tavit/testing/ChildRun.h"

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

TEST_F(AddinUpdaterFeedLimitsTest, AFeedAtItsLimitsIsRead) {
    const std::string feed = feedOf(kMostAppcastItems, 250);
    ASSERT_LE(feed.size(), kLongestAppcast);
    const AddinUpdater::Fields fields = check(feed);
    EXPECT_EQ(fields.state, AddinUpdater::kUpToDate);
    EXPECT_FALSE(fields.lastError);
    EXPECT_EQ(fields.latestBuild, 2999);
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
