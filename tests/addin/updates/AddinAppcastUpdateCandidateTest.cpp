#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tavit/addin/updates/AddinAppcastUpdateCandidate.h"

namespace tavit::addin::updates {
namespace {

constexpr const char* kAppcastNS = "urn:test:appcast";
constexpr const char* kFeedURL = "https://updates.example.com/addin/appcast.xml";

const AppcastNamespaces kNamespaces{kAppcastNS};

// The parts of an appcast item that the candidates read.
struct TestItem {
    std::string version;
    std::string title;
    const std::string& versionString() const { return version; }
    friend bool operator==(const TestItem&, const TestItem&) = default;
};

// Orders dotted numbers part by part, missing parts counting as 0, as the standard comparator does for
// such versions.
struct NumericComparator {
    static std::vector<long> parts(std::string_view text) {
        std::vector<long> numbers;
        std::stringstream stream{std::string(text)};
        for (std::string part; std::getline(stream, part, '.');)
            numbers.push_back(std::stol(part));
        return numbers;
    }
    int compareVersion(std::string_view a, std::string_view b) const {
        auto x = parts(a), y = parts(b);
        x.resize(std::max(x.size(), y.size()));
        y.resize(x.size());
        return x < y ? -1 : x == y ? 0 : 1;
    }
};

std::string feed(const std::string& items) {
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>)") +
           "<rss version=\"2.0\" xmlns:sparkle=\"" + kAppcastNS + "\" xmlns:tavit=\"" +
           std::string(kAddinAppcastNamespaceURI) + "\"><channel>" + items + "</channel></rss>";
}

std::vector<AddinAppcastCustomItem> customItems(const std::string& items) {
    return AddinAppcastCustomItem::customItems(feed(items), kFeedURL, kNamespaces);
}

std::string package(const std::string& url, const std::string& length, const std::string& type) {
    return "<tavit:powerpoint-addin url=\"" + url + "\" length=\"" + length + "\" type=\"" + type +
           "\">ignored</tavit:powerpoint-addin>";
}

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
        const auto items = customItems("<item><sparkle:version>12</sparkle:version>" + c.element + "</item>");
        ASSERT_EQ(items.size(), 1u) << c.element;
        const AddinAppcastCustomItem& item = items[0];
        EXPECT_EQ(item.buildVersion, "12");
        EXPECT_EQ(item.addinPackageLength, c.length) << c.element;
        EXPECT_EQ(item.addinPackageURL.has_value(), c.length.has_value()) << c.element;
        EXPECT_EQ(item.addinPackageMimeType,
                  c.length ? std::optional<std::string>("application/zip") : std::nullopt)
            << c.element;
        if (c.length) {
            EXPECT_EQ(item.addinPackageURL, "https://cdn.example.com/u.zip") << c.element;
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
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (AddinAppcastCustomItem{"1", "https://updates.example.com/addin/packages/update.zip",
                                                10, "application/zip", "16.80"}));
    EXPECT_EQ(items[1], (AddinAppcastCustomItem{"2", "https://updates.example.com/b.zip", 20,
                                                "application/zip", std::nullopt}));
    EXPECT_EQ(items[2],
              (AddinAppcastCustomItem{"4", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));

    EXPECT_THROW(customItems("<item>"), platform::xml::XmlError);
    EXPECT_TRUE(customItems("").empty());
}

TEST(AddinAppcastUpdateCandidate, ItemsOfOneBuildTakeItsCustomItemsInDocumentOrder) {
    const std::string bytes =
        feed("<item><sparkle:version>12</sparkle:version>" + package("first.zip", "1", "application/zip") +
             "</item>" + "<item><sparkle:version>11</sparkle:version>" +
             package("eleven.zip", "3", "application/zip") + "</item>" +
             "<item><sparkle:version>12</sparkle:version>" + package("second.zip", "2", "application/zip") +
             "<tavit:minimumPowerPointVersion>16.80</tavit:minimumPowerPointVersion></item>");
    const std::vector<TestItem> appcastItems{{"12", "a"}, {"12", "b"}, {"13", "c"}, {"12", "d"}};
    const auto candidates = addinAppcastUpdateCandidates(appcastItems, bytes, kFeedURL, kNamespaces);
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[0].appcastItem, appcastItems[0]);
    EXPECT_EQ(candidates[0].addinPackageURL, "https://updates.example.com/addin/first.zip");
    EXPECT_EQ(candidates[0].minimumPowerPointVersion, std::nullopt);
    EXPECT_EQ(candidates[1].addinPackageURL, "https://updates.example.com/addin/second.zip");
    EXPECT_EQ(candidates[1].addinPackageLength, 2);
    EXPECT_EQ(candidates[1].minimumPowerPointVersion, "16.80");
    // No custom item left for these: every add-in field is absent, and the item of build 11 is dropped.
    for (const std::size_t i : {2u, 3u}) {
        EXPECT_EQ(candidates[i].appcastItem, appcastItems[i]);
        EXPECT_FALSE(candidates[i].addinPackageURL || candidates[i].addinPackageLength ||
                     candidates[i].addinPackageMimeType || candidates[i].minimumPowerPointVersion);
    }
    EXPECT_TRUE(addinAppcastUpdateCandidates(std::vector<TestItem>{}, bytes, kFeedURL, kNamespaces).empty());
}

TEST(AddinAppcastUpdateCandidate, EligibilityTestsSupportPackageBuildAndMinimumInOrder) {
    AddinAppcastCustomItem::ByBuildVersion none;
    const auto candidate = [&](std::string version, std::optional<std::string> url,
                               std::optional<std::string> minimum) {
        AddinAppcastUpdateCandidate<TestItem> c(TestItem{std::move(version), ""}, none);
        c.addinPackageURL = std::move(url);
        c.minimumPowerPointVersion = std::move(minimum);
        return c;
    };
    const std::string url = "https://cdn.example.com/u.zip";
    const struct {
        AddinAppcastUpdateCandidate<TestItem> candidate;
        const char* powerPoint;
        bool eligible;
        const char* why;
    } cases[] = {
        {candidate("12", url, "16.80"), "16.80", true, "the minimum itself"},
        {candidate("12", url, "16.80"), "16.79", false, "older than the minimum"},
        {candidate("12", url, "16.89"), "16.100", true, "16.100 is newer than 16.89"},
        {candidate("12", url, std::nullopt), "0.0.0", true, "no minimum"},
        {candidate("12", url, ""), "0.0.0", true, "an empty minimum"},
        {candidate("12", url, "16.80"), "0.0.0", false, "the fallback against a real minimum"},
        {candidate("12", url, "0"), "0.0.0", true, "the fallback against 0"},
        {candidate("12", std::nullopt, std::nullopt), "16.80", false, "no package"},
        {candidate("11", url, std::nullopt), "16.80", false, "the running build"},
        {candidate("10", url, std::nullopt), "16.80", false, "older than the running build"},
        {candidate("+12", url, std::nullopt), "16.80", true, "a signed build"},
        {candidate("12b", url, std::nullopt), "16.80", false, "not a decimal build"},
        {candidate("1.2.3", url, std::nullopt), "16.80", false, "a dotted build"},
        {candidate("13", url, std::nullopt), "16.80", false, "not among the supported items"},
    };
    const std::vector<TestItem> supported{{"12", ""},    {"+12", ""}, {"12b", ""},
                                          {"1.2.3", ""}, {"11", ""},  {"10", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(isEligibleCandidate(c.candidate, supported, 11, c.powerPoint, NumericComparator{}),
                  c.eligible)
            << c.why;
    }
}

TEST(AddinAppcastUpdateCandidate, BestCandidateIsTheFirstWhoseItemTheDriverChooses) {
    AddinAppcastCustomItem::ByBuildVersion groups;
    groups["13"].push_back({"13", "https://cdn.example.com/first.zip", 1, "application/zip", std::nullopt});
    groups["13"].push_back({"13", "https://cdn.example.com/second.zip", 2, "application/zip", std::nullopt});
    std::vector<AddinAppcastUpdateCandidate<TestItem>> candidates;
    for (const char* version : {"12", "13", "13", "9"})
        candidates.emplace_back(TestItem{version, "same"}, groups);

    const auto newest = [](const std::vector<TestItem>& items) -> std::optional<TestItem> {
        if (items.empty())
            return std::nullopt;
        return *std::max_element(items.begin(), items.end(), [](const TestItem& a, const TestItem& b) {
            return std::stol(a.version) < std::stol(b.version);
        });
    };
    const auto best = bestCandidate(candidates, newest);
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->addinPackageURL, "https://cdn.example.com/first.zip");
    EXPECT_EQ(bestCandidate(std::vector<AddinAppcastUpdateCandidate<TestItem>>{}, newest), std::nullopt);
    const auto nothing = [](const std::vector<TestItem>&) -> std::optional<TestItem> { return std::nullopt; };
    EXPECT_EQ(bestCandidate(candidates, nothing), std::nullopt);
    const auto stranger = [](const std::vector<TestItem>&) -> std::optional<TestItem> {
        return TestItem{"14", ""};
    };
    EXPECT_EQ(bestCandidate(candidates, stranger), std::nullopt);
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
