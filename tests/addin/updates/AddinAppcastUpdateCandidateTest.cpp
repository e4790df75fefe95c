/*
 * Follows an add-in update from the feed's XML to the final choice. Small builders put feeds
 * together as text; the first tests read only the add-in's own elements from them, the next ones
 * pair those with the appcast items to form candidates. Eligibility, the newest candidate and the
 * whole choice are then tested on such candidates, mostly against a running build of 11. Each
 * stage relies on the one before, so a failure in the parsing tests can explain failures further
 * down. The last test covers the version label by itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "tavit/addin/updates/AddinAppcastUpdateCandidate.h"
#include "tavit/common/appcast/AppcastItemError.h"
#include "tavit/common/appcast/SUStandardVersionComparator.h"
#include "tavit/config/Deployment.h"

namespace tavit::addin::updates {
namespace {

using common::appcast::SUAppcastItem;
using platform::url::Url;

// Relative package addresses are resolved against this, so its folder matters: "first.zip" becomes
// "/addin/first.zip" on the same host, while "/b.zip" becomes "/b.zip".
const Url kFeedURL = *Url::parse("https://updates.example.com/addin/appcast.xml");

// The items go in as they are, without escaping, so a test can pass broken XML on purpose. The two
// prefixes used by the other builders, `sparkle` and `tavit`, are bound here, and an item is
// well-formed only inside this wrapper.
std::string feed(const std::string& items) {
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>)") +
           "<rss version=\"2.0\" xmlns:sparkle=\"" + std::string(config::kAppcastNamespaceURI) +
           "\" xmlns:tavit=\"" + std::string(kAddinAppcastNamespaceURI) + "\"><channel>" + items +
           "</channel></rss>";
}

// Runs only the pass over the add-in's elements, without the appcast reader. Items that reader
// would refuse, such as one with no enclosure, can therefore be used here.
std::vector<AddinAppcastCustomItem> customItems(const std::string& items) {
    return AddinAppcastCustomItem::customItems(feed(items), kFeedURL);
}

// The length is text rather than a number so that signs, blanks and overflowing values can be
// written. The element's own text is there to show that it has no effect on the result.
std::string package(const std::string& url, const std::string& length, const std::string& type) {
    return "<tavit:powerpoint-addin url=\"" + url + "\" length=\"" + length + "\" type=\"" + type +
           "\">ignored</tavit:powerpoint-addin>";
}

// A feed item as the appcast reader accepts it, with the add-in's elements in `extension`.
std::string item(const std::string& title, const std::string& version, const std::string& extension = "",
                 const std::string& more = "") {
    // The title also names the enclosure's file, and the tests recognise a chosen item by its
    // title. `more` takes further appcast elements, such as a channel or a minimum system version.
    return "<item><title>" + title + "</title><sparkle:version>" + version +
           "</sparkle:version><enclosure url=\"https://cdn.example.com/" + title +
           ".dmg\" length=\"5\" type=\"application/octet-stream\"/>" + more + extension + "</item>";
}

// Turns the address into text for comparison with a literal; an absent address stays absent, so it
// never equals an empty string.
std::optional<std::string> urlText(const std::optional<Url>& url) {
    return url ? std::optional<std::string>(url->string()) : std::nullopt;
}

// Gives nothing both for no candidate and for a candidate without a title, so a test that expects
// no candidate compares the candidate itself.
std::optional<std::string> titleOf(const std::optional<AddinAppcastUpdateCandidate>& candidate) {
    return candidate ? candidate->appcastItem.title() : std::nullopt;
}

// The address and the type are trimmed, but the length is not: " 12" and "12 " are refused. The
// length has to be a whole decimal number above zero, with a plus sign allowed, and has to fit in
// 64 bits, which 99999999999999999999 does not. The type is compared with its case. One failing
// attribute drops the whole element, so address, length and type are present together or absent
// together.
TEST(AddinAppcastCustomItem, APackageElementIsAcceptedOnlyWhenItsAttributesPass) {
    const struct {
        std::string element;
        std::optional<std::int64_t> length;  // nothing: the element is ignored
    } cases[] = {
        {package("https://cdn.example.com/u.zip", "1000", "application/zip"), 1000},
        {package("https://cdn.example.com/u.zip", "+12", "application/zip"), 12},
        {package("https://cdn.example.com/u.zip", "12", "application/zip "), 12},
        {package(" https://cdn.example.com/u.zip\n", "12", "\tapplication/zip"), 12},
        {package("https://cdn.example.com/u.zip", "0", "application/zip"), std::nullopt},
        {package("https://cdn.example.com/u.zip", "-5", "application/zip"), std::nullopt},
        {package("https://cdn.example.com/u.zip", " 12", "application/zip"), std::nullopt},
        {package("https://cdn.example.com/u.zip", "12 ", "application/zip"), std::nullopt},
        {package("https://cdn.example.com/u.zip", "", "application/zip"), std::nullopt},
        {package("https://cdn.example.com/u.zip", "1e3", "application/zip"), std::nullopt},
        {package("https://cdn.example.com/u.zip", "99999999999999999999", "application/zip"), std::nullopt},
        {package("https://cdn.example.com/u.zip", "12", "Application/Zip"), std::nullopt},
        {package("https://cdn.example.com/u.zip", "12", "application/x-zip"), std::nullopt},
        {package("", "12", "application/zip"), std::nullopt},
        {package("  ", "12", "application/zip"), std::nullopt},
        {R"(<tavit:powerpoint-addin length="12" type="application/zip"/>)", std::nullopt},
        {R"(<tavit:powerpoint-addin url="https://cdn.example.com/u.zip" type="application/zip"/>)",
         std::nullopt},
        {R"(<tavit:powerpoint-addin url="https://cdn.example.com/u.zip" length="12"/>)", std::nullopt},
        // The add-in's element in no namespace, or in another one, is not the add-in's.
        {R"(<powerpoint-addin url="https://cdn.example.com/u.zip" length="12" type="application/zip"/>)",
         std::nullopt},
        {R"(<x:powerpoint-addin xmlns:x="urn:other" url="https://cdn.example.com/u.zip" length="12" type="application/zip"/>)",
         std::nullopt},
        // Any prefix for the add-in's namespace.
        {"<p:powerpoint-addin xmlns:p=\"" + std::string(kAddinAppcastNamespaceURI) +
             R"(" url="https://cdn.example.com/u.zip" length="7" type="application/zip"/>)",
         7},
    };
    for (const auto& c : cases) {
        // The item has a valid build in every case, so a custom item comes back even when its
        // package is refused; only the package fields are then missing.
        const auto items = customItems("<item><sparkle:version>12</sparkle:version>" + c.element + "</item>");
        ASSERT_EQ(items.size(), 1u) << c.element;
        const AddinAppcastCustomItem& item = items[0];
        EXPECT_EQ(item.buildVersion, "12");
        EXPECT_EQ(item.addinPackageLength, c.length) << c.element;
        EXPECT_EQ(item.addinPackageURL.has_value(), c.length.has_value()) << c.element;
        // The stored type is the trimmed one, also for the cases written with a trailing space or
        // a leading tab.
        EXPECT_EQ(item.addinPackageMimeType,
                  c.length ? std::optional<std::string>("application/zip") : std::nullopt)
            << c.element;
        if (c.length) {
            EXPECT_EQ(urlText(item.addinPackageURL), "https://cdn.example.com/u.zip") << c.element;
        }
    }
}

TEST(AddinAppcastCustomItem, ReadsTheItemsChildrenInOrder) {
    const auto items = customItems(
        // A relative package address is resolved against the feed; a later invalid package leaves the
        // earlier one, a later valid one replaces it; a blank minimum is no minimum.
        "<item><sparkle:version>1</sparkle:version>" +
        package("packages/update.zip", "10", "application/zip") +
        "<tavit:minimumPowerPointVersion> 16.80\n</tavit:minimumPowerPointVersion>" +
        package("https://cdn.example.com/bad.zip", "0", "application/zip") +
        "<tavit:minimumPowerPointVersion>  </tavit:minimumPowerPointVersion></item>"
        "<item><sparkle:version>2</sparkle:version>" +
        package("a.zip", "10", "application/zip") + package("/b.zip", "20", "application/zip") +
        "</item>"
        // The last appcast version wins; one without a namespace is not the appcast's.
        "<item><sparkle:version>3</sparkle:version><sparkle:version> 4 </sparkle:version><version>5</version>"
        "<tavit:minimumPowerPointVersion></tavit:minimumPowerPointVersion></item>"
        // No usable build version: no custom item.
        "<item><enclosure sparkle:version=\"6\" url=\"u\"/></item>"
        "<item><sparkle:version>7</sparkle:version><sparkle:version> </sparkle:version></item>"
        "<item/>");
    // Six items go in and three come out. The item with the build only on its enclosure, the one
    // whose second version is blank and the empty one are dropped. The blank version is not
    // skipped: it takes the place of the 7 before it, which leaves no build.
    ASSERT_EQ(items.size(), 3u);
    // The minimum is trimmed to "16.80", and the blank one after it does not clear it. The refused
    // package with length 0 leaves all three fields of the earlier one as they were.
    EXPECT_EQ(items[0], (AddinAppcastCustomItem{
                            "1", Url::parse("https://updates.example.com/addin/packages/update.zip"), 10,
                            "application/zip", "16.80"}));
    // A valid later package replaces address and length together: "/b.zip" with 20, not a mix with
    // the 10 from "a.zip".
    EXPECT_EQ(items[1], (AddinAppcastCustomItem{"2", Url::parse("https://updates.example.com/b.zip"), 20,
                                                "application/zip", std::nullopt}));
    // The version " 4 " is trimmed and replaces 3, while the 5 without a namespace is passed over.
    EXPECT_EQ(items[2],
              (AddinAppcastCustomItem{"4", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));

    // The unclosed item makes the XML malformed, which is an error, whereas a channel without
    // items is simply an empty result.
    EXPECT_THROW(customItems("<item>"), platform::xml::XmlError);
    EXPECT_TRUE(customItems("").empty());

    // A "url" text no URL can be made of: the element is still accepted, with no address.
    const auto unusable = customItems("<item><sparkle:version>8</sparkle:version>" +
                                      package("update 8.zip", "10", "application/zip") + "</item>");
    ASSERT_EQ(unusable.size(), 1u);
    // Length and type are kept here, unlike with an empty "url" text, which drops the whole
    // element. Code that needs a package must therefore look at the address and not at the length.
    EXPECT_EQ(unusable[0], (AddinAppcastCustomItem{"8", std::nullopt, 10, "application/zip", std::nullopt}));
}

// Extensions are matched to appcast items by build, and each is used once. Items a and c both have
// build 12, so a takes first.zip and c takes second.zip, with b's build 11 between them making no
// difference. Handing out one extension per build would give a and c the same package.
TEST(AddinAppcastUpdateCandidate, FeedItemsOfOneBuildTakeItsExtensionsInDocumentOrder) {
    const auto [appcast, candidates] = AddinAppcastUpdateCandidate::candidates(
        feed(item("a", "12", package("first.zip", "1", "application/zip")) +
             item("b", "11", package("eleven.zip", "3", "application/zip")) +
             item("c", "12",
                  package("second.zip", "2", "application/zip") +
                      "<tavit:minimumPowerPointVersion>16.80</tavit:minimumPowerPointVersion>") +
             item("d", "12") +
             // Its build only on the enclosure: the appcast item has it, the extension pass does not.
             "<item><title>e</title><enclosure sparkle:version=\"14\" url=\"https://cdn.example.com/e.dmg\" "
             "length=\"5\"/>" +
             package("fourteen.zip", "4", "application/zip") + "</item>"),
        kFeedURL, 11);
    ASSERT_EQ(appcast.items().size(), 5u);
    // Every appcast item becomes a candidate, even b, whose build 11 equals the running one, and
    // d, which has no package. Leaving candidates out is the work of the later eligibility test.
    ASSERT_EQ(candidates.size(), 5u);
    for (std::size_t i = 0; i < candidates.size(); ++i)
        EXPECT_EQ(candidates[i].appcastItem, appcast.items()[i]);
    EXPECT_EQ(urlText(candidates[0].addinPackageURL), "https://updates.example.com/addin/first.zip");
    EXPECT_EQ(candidates[0].addinPackageLength, 1);
    EXPECT_EQ(candidates[0].addinPackageMimeType, "application/zip");
    EXPECT_EQ(candidates[0].minimumPowerPointVersion, std::nullopt);
    EXPECT_EQ(urlText(candidates[1].addinPackageURL), "https://updates.example.com/addin/eleven.zip");
    EXPECT_EQ(urlText(candidates[2].addinPackageURL), "https://updates.example.com/addin/second.zip");
    EXPECT_EQ(candidates[2].minimumPowerPointVersion, "16.80");
    // No extension left for these: every add-in field is absent.
    for (const std::size_t i : {3u, 4u}) {
        // This asks whether the fields are present, not what they hold, so a length of 0 or an
        // empty string would also fail it.
        EXPECT_FALSE(candidates[i].addinPackageURL || candidates[i].addinPackageLength ||
                     candidates[i].addinPackageMimeType || candidates[i].minimumPowerPointVersion)
            << i;
    }
    // The appcast reader falls back to the version on the enclosure, so the item is listed with
    // build 14 although fourteen.zip was not attached to it.
    EXPECT_EQ(candidates[4].appcastItem.versionString(), "14");

    EXPECT_TRUE(AddinAppcastUpdateCandidate::candidates(feed(""), kFeedURL, 11).candidates.empty());
}

TEST(AddinAppcastUpdateCandidate, FeedErrorsPassUnchanged) {
    // The feed breaks off inside an item. The XML error reaches the caller as it is, and not as an
    // empty list that would look like "no update".
    EXPECT_THROW(AddinAppcastUpdateCandidate::candidates("<rss><channel><item>", kFeedURL, 11),
                 platform::xml::XmlError);
    // An item the appcast reader refuses (no version to be found anywhere) fails the whole read.
    EXPECT_THROW(AddinAppcastUpdateCandidate::candidates(
                     feed("<item><enclosure url=\"https://cdn.example.com/a.dmg\"/></item>"), kFeedURL, 11),
                 common::appcast::AppcastItemError);
}

TEST(AddinAppcastUpdateCandidate, EligibilityTestsSupportPackageBuildAndMinimumInOrder) {
    std::string items;
    // One item for each build text used in the table below. "12" and "+12" are separate items,
    // because the lookup compares the text and not the number.
    for (const char* version : {"12", "+12", "12b", "1.2.3", "11", "10", "13"})
        items += item(std::string("v") + version, version);
    const auto feedCandidates = AddinAppcastUpdateCandidate::candidates(feed(items), kFeedURL, 11);
    const auto candidate = [&](std::string_view version, bool withURL, std::optional<std::string> minimum) {
        // The loop variable is a copy, so changing its address and minimum leaves the feed's
        // candidates as they were for the next call.
        for (AddinAppcastUpdateCandidate c : feedCandidates.candidates) {
            if (c.appcastItem.versionString() == version) {
                c.addinPackageURL = withURL ? Url::parse("https://cdn.example.com/u.zip") : std::nullopt;
                c.minimumPowerPointVersion = std::move(minimum);
                return c;
            }
        }
        // A build in the table that the feed does not have ends the test here, so no case can run
        // on the wrong candidate.
        throw std::logic_error("no such item");
    };
    // Build 13 is left out on purpose. In its case the package, the newer build and the missing
    // minimum all pass, so only the missing support can refuse it.
    std::vector<SUAppcastItem> supported;
    for (const auto& c : feedCandidates.candidates) {
        if (c.appcastItem.versionString() != "13")
            supported.push_back(c.appcastItem);
    }
    // Most refusals differ from an accepted case in one condition, which shows that condition to
    // be the cause. The build must be strictly greater than 11, so 11 itself is refused; "+12"
    // counts as 12, while "12b" and "1.2.3" are not whole numbers. PowerPoint versions are
    // compared part by part, so 16.100 is above 16.89 because 100 is above 89. An absent or empty
    // minimum accepts even "0.0.0".
    const struct {
        AddinAppcastUpdateCandidate candidate;
        const char* powerPoint;
        bool eligible;
        const char* why;
    } cases[] = {
        {candidate("12", true, "16.80"), "16.80", true, "the minimum itself"},
        {candidate("12", true, "16.80"), "16.79", false, "older than the minimum"},
        {candidate("12", true, "16.89"), "16.100", true, "16.100 is newer than 16.89"},
        {candidate("12", true, std::nullopt), "0.0.0", true, "no minimum"},
        {candidate("12", true, ""), "0.0.0", true, "an empty minimum"},
        {candidate("12", true, "16.80"), "0.0.0", false, "the fallback against a real minimum"},
        {candidate("12", true, "0"), "0.0.0", true, "the fallback against 0"},
        {candidate("12", false, std::nullopt), "16.80", false, "no package"},
        {candidate("11", true, std::nullopt), "16.80", false, "the running build"},
        {candidate("10", true, std::nullopt), "16.80", false, "older than the running build"},
        {candidate("+12", true, std::nullopt), "16.80", true, "a signed build"},
        {candidate("12b", true, std::nullopt), "16.80", false, "not a decimal build"},
        {candidate("1.2.3", true, std::nullopt), "16.80", false, "a dotted build"},
        {candidate("13", true, std::nullopt), "16.80", false, "not among the supported items"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isEligibleCandidate(c.candidate, supported, 11, c.powerPoint,
                                      common::appcast::SUStandardVersionComparator::defaultComparator()),
                  c.eligible)
            << c.why;
    }
}

TEST(AddinAppcastUpdateCandidate, BestCandidateIsTheFirstOfTheNewestItem) {
    const auto candidates =
        AddinAppcastUpdateCandidate::candidates(
            feed(item("twelve", "12") + item("first", "13", package("first.zip", "1", "application/zip")) +
                 item("second", "13", package("second.zip", "2", "application/zip")) + item("nine", "9") +
                 // Ordered as versions, not as numbers or text: 12.1 < 13 < 13.0.1.
                 item("older", "12.1")),
            kFeedURL, 11)
            .candidates;
    // The two items with build 13 tie, and the earlier one has to win. Compared as text, "9" would
    // come out above "13" and "nine" would be chosen. Only the list is passed in, so any filtering
    // has to be done before this call.
    const auto best = AddinAppcastUpdateCandidate::bestCandidate(candidates);
    EXPECT_EQ(titleOf(best), "first");
    ASSERT_TRUE(best.has_value());
    // The package has to come from the same item as the title; second.zip here would mean the tie
    // was broken differently for the two.
    EXPECT_EQ(urlText(best->addinPackageURL), "https://updates.example.com/addin/first.zip");
    // An empty list gives no candidate rather than an error.
    EXPECT_EQ(AddinAppcastUpdateCandidate::bestCandidate({}), std::nullopt);
}

// Builds run down from 20 to 14, and each one above 15 has a different reason to be passed over,
// so reaching "update" takes every filter. If one of them stopped working, the title of the item
// it let through would show which.
TEST(AddinAppcastUpdateCandidate, ChoiceOfTheUpdateFromAFeed) {
    const std::string minimum16_99 = "<tavit:minimumPowerPointVersion>16.99</tavit:minimumPowerPointVersion>";
    const auto zip = [](const std::string& name) { return package(name + ".zip", "10", "application/zip"); };
    const std::string bytes = feed(
        // The newest build of all needs a newer PowerPoint: the latest known, but not the update.
        item("needs-newer-powerpoint", "20", zip("20") + minimum16_99) +
        // Left out by the channel filter, the system filter, and for another platform.
        item("beta", "19", zip("19"), "<sparkle:channel>beta</sparkle:channel>") +
        item("future-system", "18", zip("18"),
             "<sparkle:minimumSystemVersion>999.0</sparkle:minimumSystemVersion>") +
        "<item><title>other-os</title><sparkle:version>17</sparkle:version><enclosure "
        "url=\"https://cdn.example.com/17.msi\" length=\"5\" sparkle:os=\"windows\"/>" +
        zip("17") + "</item>" +
        // No package of its own.
        item("no-package", "16") + item("update", "15", zip("15")) + item("older", "14", zip("14")));
    // Read once and used for all choices below, which differ only in the allowed channels, the
    // running build and the PowerPoint version.
    const auto read = AddinAppcastUpdateCandidate::candidates(bytes, kFeedURL, 11);
    const auto now = std::chrono::system_clock::now();

    // 20 needs PowerPoint 16.99, 19 is in a channel not allowed, 18 asks for system 999.0, 17 is
    // for another platform and 16 has no package, which leaves 15. `latest` is chosen before the
    // add-in's own conditions, so it stays at 20.
    const AddinUpdateChoice choice = chooseAddinUpdate(read, {}, std::nullopt, now, 11, "16.89");
    EXPECT_EQ(titleOf(choice.latest), "needs-newer-powerpoint");
    EXPECT_EQ(titleOf(choice.update), "update");

    // An allowed channel and a PowerPoint that is new enough.
    EXPECT_EQ(titleOf(chooseAddinUpdate(read, {"beta"}, std::nullopt, now, 11, "16.89").update), "beta");
    // 16.100 meets the minimum of 16.99, since 100 is above 99, so the newest item becomes the
    // update too.
    EXPECT_EQ(titleOf(chooseAddinUpdate(read, {}, std::nullopt, now, 11, "16.100").update),
              "needs-newer-powerpoint");
    // Running the newest eligible build already, or a newer one: no update, the latest stays known.
    const AddinUpdateChoice current = chooseAddinUpdate(read, {}, std::nullopt, now, 15, "16.89");
    // Build 15 is not newer than itself and 14 is older, while the items above 15 are still held
    // back for the reasons given above.
    EXPECT_EQ(current.update, std::nullopt);
    EXPECT_EQ(titleOf(current.latest), "needs-newer-powerpoint");

    const auto empty = AddinAppcastUpdateCandidate::candidates(feed(""), kFeedURL, 11);
    const AddinUpdateChoice none = chooseAddinUpdate(empty, {}, std::nullopt, now, 11, "16.89");
    // With no items both parts are absent, so a caller has to check `latest` as well as `update`.
    EXPECT_FALSE(none.latest || none.update);
}

TEST(AddinAppcastUpdateCandidate, ALargeFeedOfDuplicatedBuildsChoosesItsNewest) {
    // Every item supported and with a package, each build listed twice: the supported items and the
    // candidates pair one by one (how long the choice takes as the feed grows is bench_update_choice's).
    std::string items;
    constexpr int kItems = 6000;
    // The remainder runs through 0 to 2999 twice, giving builds 100 to 3099. The newest, 3099, is
    // "build-2999" and stands at positions 2999 and 5999, so neither the first nor the last item
    // of the first half alone decides the result.
    for (int i = 0; i < kItems; ++i)
        items += item("build-" + std::to_string(i % 3000), std::to_string(100 + i % 3000),
                      package("p.zip", "10", "application/zip"));
    const auto read = AddinAppcastUpdateCandidate::candidates(feed(items), kFeedURL, 11);
    ASSERT_EQ(read.candidates.size(), static_cast<std::size_t>(kItems));
    const AddinUpdateChoice choice =
        chooseAddinUpdate(read, {}, std::nullopt, std::chrono::system_clock::now(), 11, "16.89");
    EXPECT_EQ(titleOf(choice.update), "build-2999");
    EXPECT_EQ(titleOf(choice.latest), "build-2999");

    // Candidates that are not the feed's own, in its order, are still told apart item by item.
    AddinAppcastUpdateCandidate::FeedCandidates shuffled = read;
    // The first ten candidates now run from build 109 down to 100 while the appcast still lists
    // them upwards. Matching by position would set "build-9" against "build-0"; the items
    // themselves have to be compared.
    std::reverse(shuffled.candidates.begin(), shuffled.candidates.begin() + 10);
    // Only these ten remain, so the newest candidate is build 109, "build-9", although the appcast
    // still holds items up to 3099.
    shuffled.candidates.erase(shuffled.candidates.begin() + 10, shuffled.candidates.end());
    EXPECT_EQ(
        titleOf(chooseAddinUpdate(shuffled, {}, std::nullopt, std::chrono::system_clock::now(), 11, "16.89")
                    .update),
        "build-9");
}

TEST(VersionLabel, AppendsTheBuildUnlessTheVersionEndsWithIt) {
    EXPECT_EQ(versionLabel("1.15.0", "12"), "1.15.0.12");
    EXPECT_EQ(versionLabel("1.15.0.12", "12"), "1.15.0.12");
    EXPECT_EQ(versionLabel("1.15.0.112", "12"), "1.15.0.112.12");
    EXPECT_EQ(versionLabel("12", "12"), "12.12");
    EXPECT_EQ(versionLabel("", "12"), ".12");
}

}  // namespace
}  // namespace tavit::addin::updates
