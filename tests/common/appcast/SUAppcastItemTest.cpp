#include "tavit/common/appcast/SUAppcastItem.h"

#include <gtest/gtest.h>

#include "tavit/base64/Base64.h"

namespace tavit::common::appcast {
namespace {

using platform::url::Url;
using Status = SPUAppcastSigningValidationStatus;
using Case = AppcastItemError::Case;

const std::optional<Url> kItemFeed = Url::parse("https://example.com/updates/appcast.xml");

// nullopt: built as the add-in builds its items (no signature check of the feed, links checked strictly).
using Mode = std::optional<Status>;

SUAppcastItem::Built tryItem(const ItemDictionary& dictionary, Mode mode = std::nullopt,
                             const std::optional<SPUAppcastItemStateResolver>& itemResolver = std::nullopt,
                             const std::optional<Url>& base = kItemFeed) {
    if (mode) {
        return SUAppcastItem::fromDictionary(dictionary, base, itemResolver, std::nullopt, *mode);
    }
    return SUAppcastItem::fromDictionary(dictionary, base, itemResolver, std::nullopt);
}

// An item the dictionary must make.
SUAppcastItem buildItem(const ItemDictionary& dictionary, Mode mode = std::nullopt,
                        const std::optional<SPUAppcastItemStateResolver>& itemResolver = std::nullopt,
                        const std::optional<Url>& base = kItemFeed) {
    SUAppcastItem::Built item = tryItem(dictionary, mode, itemResolver, base);
    if (!item) {
        ADD_FAILURE() << "refused: " << item.error().what();
        return SUAppcastItem::empty();
    }
    return *std::move(item);
}

std::optional<std::string> text(const std::optional<Url>& url) {
    return url ? std::optional<std::string>(url->string()) : std::nullopt;
}

SPUAppcastItemStateResolver itemResolver(const std::string& host) {
    return SPUAppcastItemStateResolver(
        host, std::make_shared<SUStandardVersionComparator>(), SUStandardVersionComparator(),
        std::make_shared<FixedHostSystem>(platform::system::OperatingSystemVersion{14, 5, 0},
                                          HostKind::intel));
}

const StringMap kItemEnclosure{{"url", "https://cdn.example.com/Tavit_2.0.zip"}, {"sparkle:version", "200"}};

TEST(SUAppcastItemTest, RefusesUnusableItemsWithTheFirstErrorInConstructionOrder) {
    const std::string kMissingVersion =
        "Appcast feed item lacks <version> element and version could not be deduced.";
    const std::string kNotHttps = "Info link is not using secure HTTPS scheme.";
    const std::string kFileLink = "File URLs must have a http or https URL scheme.";
    const std::string kNoLink =
        "Appcast feed item must include either a <link> or an <enclosure url> element.";
    struct Row {
        const char* what;
        ItemDictionary dictionary;
        Mode mode;
        Case expected;
        std::string message;
    };
    const Row rows[] = {
        {"no version, url without underscore",
         {{"enclosure", StringMap{{"url", "https://h/Tavit.zip"}}}},
         std::nullopt,
         Case::missingVersion,
         kMissingVersion},
        {"no version, deducible, but the feed was checked",
         {{"enclosure", StringMap{{"url", "https://h/MyApp_2.1.zip"}}}},
         Status::succeeded,
         Case::missingVersion,
         kMissingVersion},
        {"no version and no enclosure wins over an http link",
         {{"link", "http://example.com/"}},
         std::nullopt,
         Case::missingVersion,
         kMissingVersion},
        {"http link beside a good enclosure",
         {{"link", "http://example.com/"}, {"enclosure", kItemEnclosure}},
         std::nullopt,
         Case::invalidInfoLink,
         kNotHttps},
        {"link scheme in capitals",
         {{"link", "HTTPS://example.com/"}, {"enclosure", kItemEnclosure}},
         std::nullopt,
         Case::invalidInfoLink,
         kNotHttps},
        {"link that is no URL",
         {{"link", "https://exa mple.com/"}, {"enclosure", kItemEnclosure}},
         std::nullopt,
         Case::invalidInfoLink,
         "Info link is not a valid URL value."},
        {"http link wins over a bad installation type",
         {{"link", "http://example.com/"},
          {"enclosure", StringMap{{"url", "https://h/a_1.zip"}, {"sparkle:installationType", "zip"}}}},
         std::nullopt,
         Case::invalidInfoLink,
         kNotHttps},
        {"file download from a checked feed",
         {{"sparkle:version", "2"}, {"enclosure", StringMap{{"url", "file:///tmp/Tavit_2.zip"}}}},
         Status::succeeded,
         Case::invalidFileLink,
         kFileLink},
        {"file download wins over a missing link",
         {{"sparkle:version", "2"}, {"enclosure", StringMap{{"url", "file:///x.zip"}}}},
         Status::skipped,
         Case::invalidFileLink,
         kFileLink},
        {"neither link nor download",
         {{"sparkle:version", "2"}},
         std::nullopt,
         Case::missingEnclosureOrInfoLink,
         kNoLink},
        {"ftp link dropped from a checked feed, no download",
         {{"sparkle:version", "2"}, {"link", "ftp://example.com/"}},
         Status::succeeded,
         Case::missingEnclosureOrInfoLink,
         kNoLink},
        {"enclosure without url",
         {{"sparkle:version", "2"}, {"enclosure", StringMap{{"length", "5"}}}},
         std::nullopt,
         Case::missingEnclosureOrInfoLink,
         kNoLink},
        {"zip installation type",
         {{"enclosure", StringMap{{"url", "https://h/a_1.zip"}, {"sparkle:installationType", "zip"}}}},
         std::nullopt,
         Case::invalidInstallationType,
         "Feed item's enclosure has invalid sparkle:installationType value 'zip'."},
        {"installation type wins over the informational refusal",
         {{"sparkle:version", "2"},
          {"link", "https://example.com/"},
          {"enclosure", StringMap{{"url", "https://h/a.zip"}, {"sparkle:installationType", "Package"}}},
          {"sparkle:informationalUpdate", StringSet{}}},
         Status::failed,
         Case::invalidInstallationType,
         "Feed item's enclosure has invalid sparkle:installationType value 'Package'."},
        {"informational item from a distrusted feed",
         {{"sparkle:version", "2"}, {"link", "https://example.com/"}},
         Status::failed,
         Case::informationalUpdateRejected,
         "Informational update is rejected because signing validation on feed failed."},
    };
    for (const Row& row : rows) {
        const SUAppcastItem::Built item = tryItem(row.dictionary, row.mode);
        if (item) {
            ADD_FAILURE() << row.what << ": built";
            continue;
        }
        EXPECT_EQ(item.error().kind(), row.expected) << row.what;
        EXPECT_EQ(std::string(item.error().what()), row.message) << row.what;
    }
}

TEST(SUAppcastItemTest, ItemWithOnlyAnInfoLink) {
    const auto item = buildItem({{"sparkle:version", "2"}, {"link", "notes/2.html"}});
    EXPECT_EQ(text(item.infoURL()), "https://example.com/updates/notes/2.html");
    EXPECT_FALSE(item.fileURL().has_value());
    EXPECT_EQ(item.contentLength(), 0);
    EXPECT_FALSE(item.signatures().has_value());
    EXPECT_FALSE(item.osString().has_value());
    EXPECT_EQ(item.installationType(), "application");
    EXPECT_TRUE(item.rssEnclosure().empty());
    ASSERT_TRUE(item._informationalUpdateVersions().has_value());
    EXPECT_TRUE(item._informationalUpdateVersions()->empty());
    EXPECT_FALSE(item._state().has_value());
    EXPECT_EQ(item.signingValidationStatus(), Status::skipped);
}

TEST(SUAppcastItemTest, LinksOfACheckedFeedAreFilteredAndEncoded) {
    const auto http =
        buildItem({{"sparkle:version", "2"}, {"link", "http://example.com/"}}, Status::succeeded);
    EXPECT_EQ(text(http.infoURL()), "http://example.com/");

    const auto ftp =
        buildItem({{"sparkle:version", "2"}, {"link", "ftp://example.com/"}, {"enclosure", kItemEnclosure}},
                  Status::succeeded);
    EXPECT_FALSE(ftp.infoURL().has_value());

    const auto blank = buildItem(
        {{"sparkle:version", "2"}, {"enclosure", StringMap{{"url", "My App_2.zip"}}}}, Status::succeeded);
    EXPECT_EQ(text(blank.fileURL()), "https://example.com/updates/My%20App_2.zip");

    // Unchecked feeds take the download as written: no encoding, no scheme test.
    const auto file =
        buildItem({{"sparkle:version", "2"}, {"enclosure", StringMap{{"url", "file:///x/Tavit_2.pkg"}}}});
    EXPECT_EQ(text(file.fileURL()), "file:///x/Tavit_2.pkg");
    EXPECT_EQ(file.installationType(), "package");
    const auto unparsable = buildItem({{"sparkle:version", "2"},
                                       {"link", "https://example.com/"},
                                       {"enclosure", StringMap{{"url", "My App.zip"}}}});
    EXPECT_FALSE(unparsable.fileURL().has_value());
}

TEST(SUAppcastItemTest, VersionIsDeducedFromTheFileNameOnlyForAnUncheckedFeed) {
    const auto deduced = buildItem({{"enclosure", StringMap{{"url", "https://h/dl/MyApp_2.1.zip"}}}});
    EXPECT_EQ(deduced.versionString(), "2.1");
    EXPECT_EQ(deduced.displayVersionString(), "2.1");
    const auto explicitSkipped =
        buildItem({{"enclosure", StringMap{{"url", "https://h/My_App_1.2.3.zip"}}}}, Status::skipped);
    EXPECT_EQ(explicitSkipped.versionString(), "1.2.3");

    const auto both = buildItem({{"sparkle:version", "1"},
                                 {"sparkle:shortVersionString", "1.0"},
                                 {"enclosure", StringMap{{"url", "https://h/a.zip"},
                                                         {"sparkle:version", "2"},
                                                         {"sparkle:shortVersionString", "2.0"}}}});
    EXPECT_EQ(both.versionString(), "2");
    EXPECT_EQ(both.displayVersionString(), "2.0");
    const auto itemLevel =
        buildItem({{"sparkle:version", "1"}, {"sparkle:shortVersionString", "1.0"}, {"link", "https://h/"}});
    EXPECT_EQ(itemLevel.displayVersionString(), "1.0");
}

TEST(SUAppcastItemTest, ReadsTheFeedsValues) {
    const std::string ed = platform::base64::encode(std::vector<std::uint8_t>(64, 7));
    StringMap enclosure{{"url", "https://h/Tavit_2.zip"},
                        {"sparkle:version", "2"},
                        {"length", "12abc"},
                        {"sparkle:os", "macos"},
                        {"sparkle:edSignature", ed},
                        {"sparkle:deltaFromSparkleExecutableSize", "4096"},
                        {"sparkle:deltaFromSparkleLocales", "en,,de,fr.lproj,pt/BR,de"}};
    const auto item =
        buildItem({{"enclosure", enclosure},
                   {"title", "Tavit 2"},
                   {"pubDate", "Wed, 09 Jan 2019 12:30:00 +0100"},
                   {"description", StringMap{{"content", "# Notes"}, {"format", "Markdown"}}},
                   {"sparkle:hardwareRequirements", "ARM64, ,x86_64\t,,"},
                   {"sparkle:phasedRolloutInterval", "abc"},
                   {"sparkle:channel", "beta"},
                   {"sparkle:minimumSystemVersion", "13.0"},
                   {"sparkle:tags", StringList{"sparkle:criticalUpdate"}},
                   {"sparkle:fullReleaseNotesLink", "history.html"},
                   {"sparkle:releaseNotesLink",
                    StringMap{{"content", "notes/2.html"}, {"length", "-3"}, {"sparkle:edSignature", ed}}}},
                  std::nullopt, itemResolver("1"));
    EXPECT_EQ(item.title(), "Tavit 2");
    EXPECT_EQ(item.contentLength(), 12);
    EXPECT_EQ(item.osString(), "macos");
    EXPECT_EQ(item.signatures()->ed25519SignatureStatus(), SUSigningInputStatus::present);
    EXPECT_EQ(item.signatures()->dsaSignatureStatus(), SUSigningInputStatus::absent);
    ASSERT_TRUE(item.date().has_value());
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*item.date()), 1547033400);
    EXPECT_EQ(item.itemDescription(), "# Notes");
    EXPECT_EQ(item.itemDescriptionFormat(), "markdown");
    EXPECT_EQ(item.hardwareRequirements(), (StringSet{"arm64", "x86_64"}));
    EXPECT_EQ(item.phasedRolloutInterval(), 0);
    EXPECT_EQ(item.channel(), "beta");
    EXPECT_EQ(item.minimumSystemVersion(), "13.0");
    EXPECT_TRUE(item._hasCriticalInformation());
    EXPECT_TRUE(item._state()->criticalUpdate());
    EXPECT_FALSE(
        item._state()->arm64HardwareRequirementIsOK());  // arm64 required, the itemResolver's host is Intel
    EXPECT_EQ(text(item.releaseNotesURL()), "https://example.com/updates/notes/2.html");
    EXPECT_EQ(item.releaseNotesContentLength(), 0);
    EXPECT_EQ(item.releaseNotesSignatures()->ed25519SignatureStatus(), SUSigningInputStatus::present);
    EXPECT_EQ(text(item.fullReleaseNotesURL()), "https://example.com/updates/history.html");
    EXPECT_EQ(item.deltaFromSparkleExecutableSize(), 4096);
    EXPECT_EQ(item.deltaFromSparkleLocales(), (StringSet{"en", "de"}));
    EXPECT_EQ(item.installationType(), "application");
}

TEST(SUAppcastItemTest, SmallRulesOfSingleValues) {
    auto with = [](ItemDictionary extra, StringMap enclosure = {}) {
        extra.insert_or_assign("sparkle:version", std::string("2"));
        enclosure.try_emplace("url", "https://h/a.zip");
        extra.insert_or_assign("enclosure", enclosure);
        return buildItem(extra);
    };
    EXPECT_EQ(with({}, {{"length", "-5"}}).contentLength(), 0);
    EXPECT_EQ(with({}).contentLength(), 0);
    EXPECT_EQ(with({}, {{"length", "99999999999999999999"}}).contentLength(), INT64_MAX);
    EXPECT_FALSE(
        with({}, {{"sparkle:deltaFromSparkleExecutableSize", "0"}}).deltaFromSparkleExecutableSize());
    EXPECT_FALSE(with({}).phasedRolloutInterval().has_value());
    EXPECT_EQ(with({{"sparkle:phasedRolloutInterval", " 86400s"}}).phasedRolloutInterval(), 86400);

    std::string twenty;
    for (int i = 0; i < 20; ++i) {
        if (i > 0)
            twenty += ',';
        twenty += 'l';
        twenty += char('a' + i);
    }
    const auto locales = with({}, {{"sparkle:deltaFromSparkleLocales", twenty}}).deltaFromSparkleLocales();
    ASSERT_TRUE(locales.has_value());
    EXPECT_EQ(locales->size(), 15u);
    EXPECT_TRUE(locales->contains("lo"));
    EXPECT_FALSE(locales->contains("lp"));

    EXPECT_EQ(with({{"description", StringMap{{"content", "x"}, {"format", "rtf"}}}}).itemDescriptionFormat(),
              "html");
    EXPECT_EQ(with({{"description", StringMap{{"content", "x"}}}}).itemDescriptionFormat(), "html");
    EXPECT_EQ(with({{"description", StringMap{{"content", "x"}, {"format", "Plain-Text"}}}})
                  .itemDescriptionFormat(),
              "plain-text");
    EXPECT_FALSE(with({{"description", StringMap{{"format", "html"}}}}).itemDescription().has_value());
    EXPECT_EQ(with({{"description", std::string("<p>x</p>")}}).itemDescriptionFormat(), "html");

    EXPECT_FALSE(with({{"sparkle:channel", "beta 2"}}).channel().has_value());
    EXPECT_FALSE(with({{"sparkle:channel", ""}}).channel().has_value());
    EXPECT_EQ(with({{"sparkle:channel", "b\xC3\xA9ta_1.0-x"}}).channel(), "b\xC3\xA9ta_1.0-x");
    EXPECT_FALSE(with({{"sparkle:channel", StringList{"beta"}}}).channel().has_value());  // another kind

    EXPECT_FALSE(with({{"pubDate", "2019-01-09"}}).date().has_value());
    EXPECT_FALSE(with({{"pubDate", "Wed, 09 Jan 99999 12:30:00 +0100"}}).date().has_value());
    EXPECT_FALSE(with({{"pubDate", "Wed, 09 Jan 2019 12:30:00 +0100 trailing"}}).date().has_value());
    EXPECT_EQ(with({}, {{"url", "https://h/a.mpkg"}}).installationType(), "package");
    EXPECT_EQ(with({}, {{"url", "https://h/a.PKG"}}).installationType(), "application");
    EXPECT_EQ(with({}, {{"sparkle:installationType", "package"}}).installationType(), "package");
}

TEST(SUAppcastItemTest, ReleaseNotesLinkFromTheDescription) {
    auto notes = [](ItemDictionary extra, Mode mode) {
        extra.insert_or_assign("sparkle:version", std::string("2"));
        extra.insert_or_assign("enclosure", StringMap{{"url", "https://h/a.zip"}});
        return text(buildItem(extra, mode).releaseNotesURL());
    };
    EXPECT_EQ(notes({{"description", "https://h/notes"}}, std::nullopt), "https://h/notes");
    EXPECT_EQ(notes({{"description", "http://h/notes"}}, std::nullopt), std::nullopt);
    EXPECT_EQ(notes({{"description", "http://h/notes"}}, Status::skipped), "http://h/notes");
    EXPECT_EQ(
        notes({{"description", "http://h/notes"}, {"sparkle:releaseNotesLink", StringMap{}}}, std::nullopt),
        "http://h/notes");
    // A link text that is dropped is not replaced by the description.
    EXPECT_EQ(
        notes({{"description", "https://h/d"}, {"sparkle:releaseNotesLink", "ftp://h/n"}}, Status::skipped),
        std::nullopt);
    EXPECT_EQ(notes({{"sparkle:releaseNotesLink", "ftp://h/n"}}, std::nullopt), "ftp://h/n");
}

TEST(SUAppcastItemTest, DistrustedFeedShortensVersionsAndDropsWhatItCannotVouchFor) {
    const auto item = buildItem({{"sparkle:version", "2.0 (beta release candidate)"},
                                 {"sparkle:shortVersionString", "1.2.3beta-build-000042"},
                                 {"description", "https://h/notes"},
                                 {"link", "https://example.com/info"},
                                 {"sparkle:releaseNotesLink", StringMap{{"content", "https://h/n"}}},
                                 {"sparkle:fullReleaseNotesLink", "https://h/full"},
                                 {"sparkle:criticalUpdate", StringMap{}},
                                 {"sparkle:informationalUpdate", StringSet{"<1.0"}},
                                 {"enclosure", StringMap{{"url", "https://h/a.zip"}}}},
                                Status::failed);
    EXPECT_EQ(item.versionString(), "2.0 (beta relea");
    EXPECT_EQ(item.displayVersionString(), "1.2.3beta-build");
    EXPECT_FALSE(item.itemDescription().has_value());
    EXPECT_FALSE(item.infoURL().has_value());
    EXPECT_FALSE(item.releaseNotesURL().has_value());
    EXPECT_FALSE(item.fullReleaseNotesURL().has_value());
    EXPECT_FALSE(item.releaseNotesSignatures().has_value());
    EXPECT_FALSE(item._hasCriticalInformation());
    // The informational rule still saw the link before it was dropped.
    EXPECT_EQ(item._informationalUpdateVersions(), (StringSet{"<1.0"}));

    const auto digits =
        buildItem({{"sparkle:version", "12.3.4.5678901234"}, {"enclosure", kItemEnclosure}}, Status::failed);
    EXPECT_EQ(digits.versionString(), "200");  // the enclosure's version wins, and has no letter
    const auto whole = buildItem({{"sparkle:version", "12.3.4.5678901234"},
                                  {"link", "https://h/"},
                                  {"enclosure", StringMap{{"url", "https://h/a.zip"}}}},
                                 Status::failed);
    EXPECT_EQ(whole.versionString(), "12.3.4.5678901234");
}

TEST(SUAppcastItemTest, DeltasLaterDuplicateWinsAndBrokenOnesAreLeftOut) {
    const ItemDictionary dictionary{
        {"sparkle:version", "3"},
        {"enclosure", StringMap{{"url", "https://h/Tavit_3.zip"}}},
        {"sparkle:minimumUpdateVersion", "2"},
        {"sparkle:deltas",
         MapList{{{"url", "d/1-first.delta"}, {"sparkle:deltaFrom", "1"}},
                 {{"url", "d/2.delta"}, {"sparkle:deltaFrom", "2"}, {"sparkle:installationType", "zip"}},
                 {{"url", "d/none.delta"}},
                 {{"url", "d/1-second.delta"}, {"sparkle:deltaFrom", "1"}}}},
    };
    const auto item = buildItem(dictionary, std::nullopt, itemResolver("1"));
    ASSERT_EQ(item.deltaUpdates().size(), 1u);
    const SUAppcastItem& delta = item.deltaUpdates().at("1");
    EXPECT_EQ(text(delta.fileURL()), "https://example.com/updates/d/1-second.delta");
    EXPECT_EQ(delta.versionString(), "3");
    EXPECT_EQ(delta.rssEnclosure().at("sparkle:deltaFrom"), "1");
    EXPECT_TRUE(delta.deltaUpdates().empty());
    EXPECT_EQ(delta._state(), item._state());
    EXPECT_FALSE(item._state()->minimumUpdateVersionIsOK());
}

TEST(SUAppcastItemTest, EqualityComparesDictionaryLinksStateDeltasSignaturesAndStatus) {
    const ItemDictionary dictionary{
        {"sparkle:version", "3"},
        {"enclosure", StringMap{{"url", "Tavit_3.zip"}}},
        {"sparkle:deltas", MapList{{{"url", "d.delta"}, {"sparkle:deltaFrom", "2"}}}},
    };
    const auto a = buildItem(dictionary, Status::skipped, itemResolver("1"));
    EXPECT_EQ(a, buildItem(dictionary, Status::skipped, itemResolver("1")));
    EXPECT_NE(a, buildItem(dictionary, Status::succeeded, itemResolver("1")));
    EXPECT_NE(a, buildItem(dictionary, Status::skipped, std::nullopt));
    EXPECT_NE(a, buildItem(dictionary, Status::skipped, itemResolver("1"),
                           Url::parse("https://other.example.com/feed")));
    ItemDictionary changed = dictionary;
    changed.insert_or_assign("title", std::string("x"));
    EXPECT_NE(a, buildItem(changed, Status::skipped, itemResolver("1")));
}

}  // namespace
}  // namespace tavit::common::appcast
