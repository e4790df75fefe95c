#include <gtest/gtest.h>

#include "tavit/common/appcast/SUAppcastItem.h"

namespace tavit::common::appcast {
namespace {

const auto kFeed = platform::url::Url::parse("https://example.com/appcast.xml");

SUAppcastItem build(ItemDictionary dictionary,
                    const std::optional<SPUAppcastItemState>& state = std::nullopt) {
    dictionary.try_emplace("sparkle:version", std::string("2"));
    return SUAppcastItem::fromDictionary(dictionary, kFeed, std::nullopt, state).value();
}

const StringMap kEnclosure{{"url", "https://h/a.zip"}};

TEST(SUAppcastItemPredicatesTest, WithoutAStateAnItemFitsEverywhere) {
    const auto item = build({{"enclosure", kEnclosure},
                             {"sparkle:minimumSystemVersion", "99.0"},
                             {"sparkle:maximumSystemVersion", "1.0"},
                             {"sparkle:minimumUpdateVersion", "99"},
                             {"sparkle:minimumAutoupdateVersion", "99"},
                             {"sparkle:hardwareRequirements", "arm64"}});
    EXPECT_TRUE(item.minimumOperatingSystemVersionIsOK());
    EXPECT_TRUE(item.maximumOperatingSystemVersionIsOK());
    EXPECT_TRUE(item.arm64HardwareRequirementIsOK());
    EXPECT_TRUE(item.minimumUpdateVersionIsOK());
    EXPECT_FALSE(item.isMajorUpgrade());
    EXPECT_FALSE(item.isCriticalUpdate());
    EXPECT_FALSE(item.isInformationOnlyUpdate());

    EXPECT_TRUE(
        build({{"enclosure", kEnclosure}, {"sparkle:criticalUpdate", StringMap{}}}).isCriticalUpdate());
    EXPECT_TRUE(build({{"link", "https://h/"}}).isInformationOnlyUpdate());
    // A version list is only evaluated by a state resolver.
    EXPECT_FALSE(build({{"link", "https://h/"},
                        {"enclosure", kEnclosure},
                        {"sparkle:informationalUpdate", StringSet{"<3"}}})
                     .isInformationOnlyUpdate());
}

TEST(SUAppcastItemPredicatesTest, WithAStateTheStateDecides) {
    const SPUAppcastItemState state(true, true, true, false, false, false, false);
    const auto item = build({{"link", "https://h/"}}, state);
    EXPECT_TRUE(item.isMajorUpgrade());
    EXPECT_TRUE(item.isCriticalUpdate());
    EXPECT_TRUE(item.isInformationOnlyUpdate());
    EXPECT_FALSE(item.minimumUpdateVersionIsOK());
    EXPECT_FALSE(item.minimumOperatingSystemVersionIsOK());
    EXPECT_FALSE(item.maximumOperatingSystemVersionIsOK());
    EXPECT_FALSE(item.arm64HardwareRequirementIsOK());

    const SPUAppcastItemState none(false, false, false, true, true, true, true);
    const auto plain = build({{"link", "https://h/"}, {"sparkle:criticalUpdate", StringMap{}}}, none);
    EXPECT_FALSE(plain.isCriticalUpdate());
    EXPECT_FALSE(plain.isInformationOnlyUpdate());
}

TEST(SUAppcastItemPredicatesTest, PlatformAndDelta) {
    auto os = [](const char* value) {
        StringMap enclosure = kEnclosure;
        enclosure["sparkle:os"] = value;
        return build({{"enclosure", enclosure}}).isMacOsUpdate();
    };
    EXPECT_TRUE(build({{"enclosure", kEnclosure}}).isMacOsUpdate());
    EXPECT_TRUE(os("macos"));
    EXPECT_FALSE(os("macOS"));
    EXPECT_FALSE(os("windows"));

    const auto item = build({{"enclosure", kEnclosure},
                             {"sparkle:deltas", MapList{{{"url", "d.delta"}, {"sparkle:deltaFrom", "1"}}}}});
    EXPECT_FALSE(item.isDeltaUpdate());
    EXPECT_TRUE(item.deltaUpdates().at("1").isDeltaUpdate());
}

TEST(SUAppcastItemPredicatesTest, EmptyItem) {
    const SUAppcastItem empty = SUAppcastItem::empty();
    EXPECT_EQ(empty.versionString(), "");
    EXPECT_EQ(empty.displayVersionString(), "");
    EXPECT_EQ(empty.installationType(), "");
    EXPECT_FALSE(empty.fileURL().has_value());
    EXPECT_EQ(empty.contentLength(), 0);
    EXPECT_TRUE(empty.propertiesDictionary().empty());
    EXPECT_TRUE(empty.deltaUpdates().empty());
    EXPECT_EQ(empty.signingValidationStatus(), SPUAppcastSigningValidationStatus::skipped);
    EXPECT_TRUE(empty.isInformationOnlyUpdate());
    EXPECT_TRUE(empty.isMacOsUpdate());
    EXPECT_FALSE(empty.isCriticalUpdate());
    EXPECT_FALSE(empty.isDeltaUpdate());
    EXPECT_EQ(empty, SUAppcastItem::empty());
}

TEST(SUAppcastItemPredicatesTest, SanitizeChannelName) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"beta 2", "beta__2"},
        {"a/b", "a__b"},
        {"release-1.0_x", "release-1.0_x"},
        {"b\xC3\xA9ta", "b\xC3\xA9ta"},                // precomposed letter
        {"be\xCC\x81ta", "be\xCC\x81ta"},              // letter and combining mark
        {"\xE2\x85\xA0", "\xE2\x85\xA0"},              // ROMAN NUMERAL ONE is a number
        {"x\xF0\x9F\x9A\x80", "x__"},                  // one-scalar emoji
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "____"},  // emoji and skin-tone modifier: two scalars
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(SUAppcastItem::sanitizeChannelName(name), expected) << name;
    }
}

}  // namespace
}  // namespace tavit::common::appcast
