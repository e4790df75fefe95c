/*
 * Checks how SPUAppcastItemStateResolver turns an item's optional limits into flags for one host.
 * Each test builds a resolver from an installed version, a system version and a kind of processor,
 * passes the limits through resolve, and compares the flags of the returned state. Tables cover
 * the flags that depend on the machine and those that depend on the installed version, and a
 * further test shows that the two use separate comparators. The last test covers how the kind of
 * processor is worked out.
 */
#include "tavit/common/appcast/SPUAppcastItemStateResolver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace tavit::common::appcast {
namespace {

using platform::system::OperatingSystemVersion;

std::shared_ptr<const SUVersionComparison> standardComparator() {
    return std::make_shared<SUStandardVersionComparator>();
}

// The defaults let the version tests name just the installed version. The comparator for system
// versions is always the standard one here; the shared one beside it orders installed versions.
SPUAppcastItemStateResolver resolver(const std::string& hostVersion, OperatingSystemVersion os = {14, 5, 0},
                                     HostKind kind = HostKind::intel) {
    return SPUAppcastItemStateResolver(hostVersion, standardComparator(), SUStandardVersionComparator(),
                                       std::make_shared<FixedHostSystem>(os, kind));
}

// Holds the arguments of resolveState, so that a table row names just the limits it sets.
// Designated initializers must follow the order of declaration, so moving a field can stop rows
// from compiling. An absent optional means no limit, which is not the same as an empty set or map;
// for hardware, which is not optional, the empty set itself means no requirement.
struct Limits {
    std::optional<StringSet> informational = {};
    std::optional<std::string> minimumUpdate = {};
    std::optional<std::string> minimumSystem = {};
    std::optional<std::string> maximumSystem = {};
    std::optional<std::string> minimumAutoupdate = {};
    std::optional<StringMap> critical = {};
    StringSet hardware = {};
};

// Four of these arguments share the type std::optional<std::string>, so swapping two of them would
// still compile and would test the wrong limit.
SPUAppcastItemState resolve(const SPUAppcastItemStateResolver& r, const Limits& l) {
    return r.resolveState(l.informational, l.minimumUpdate, l.minimumSystem, l.maximumSystem,
                          l.minimumAutoupdate, l.critical, l.hardware);
}

// The three flags that depend on the machine, for each kind of processor and several system versions.
TEST(SPUAppcastItemStateResolverTest, SystemAndHardwareFlagsAcrossMachines) {
    struct Row {
        const char* what;
        Limits limits;
        OperatingSystemVersion os;
        bool minimumOK;
        bool maximumOK;
        // The order must match the kinds array below, because one index reads both.
        bool arm64OK[4];  // appleSilicon, intel, translated, unknown
    };
    // Both system limits include the named version: 14.5 as a maximum accepts 14.5.0 but refuses
    // 14.5.1. A minimum of 27.0 or above brings an arm64 requirement with it, and it is the limit
    // that decides, not the running system: 26.9 on 27.0.0 asks for nothing. That requirement
    // fails for intel alone; translated and unknown hosts pass. Listing just x86_64 shuts out no
    // kind.
    const Row rows[] = {
        {"no limits", {}, {14, 5, 0}, true, true, {true, true, true, true}},
        {"empty limits count as none",
         {.minimumSystem = "", .maximumSystem = ""},
         {14, 5, 0},
         true,
         true,
         {true, true, true, true}},
        {"minimum 15.0 on 14.7.1",
         {.minimumSystem = "15.0"},
         {14, 7, 1},
         false,
         true,
         {true, true, true, true}},
        {"minimum 15.0 on 15.0.0",
         {.minimumSystem = "15.0"},
         {15, 0, 0},
         true,
         true,
         {true, true, true, true}},
        {"maximum 14.5 on 14.5.1",
         {.maximumSystem = "14.5"},
         {14, 5, 1},
         true,
         false,
         {true, true, true, true}},
        {"maximum 14.5 on 14.5.0",
         {.maximumSystem = "14.5"},
         {14, 5, 0},
         true,
         true,
         {true, true, true, true}},
        {"minimum 27.0 needs arm64",
         {.minimumSystem = "27.0"},
         {27, 0, 0},
         true,
         true,
         {true, false, true, true}},
        {"minimum 27.1 needs arm64",
         {.minimumSystem = "27.1"},
         {27, 2, 0},
         true,
         true,
         {true, false, true, true}},
        {"minimum 26.9 does not",
         {.minimumSystem = "26.9"},
         {27, 0, 0},
         true,
         true,
         {true, true, true, true}},
        {"hardware arm64", {.hardware = {"arm64"}}, {14, 5, 0}, true, true, {true, false, true, true}},
        {"hardware x86_64 only", {.hardware = {"x86_64"}}, {14, 5, 0}, true, true, {true, true, true, true}},
    };
    const HostKind kinds[] = {HostKind::appleSilicon, HostKind::intel, HostKind::translated,
                              HostKind::unknown};
    for (const Row& row : rows) {
        // The two system version flags are expected to be the same for every kind, so each row
        // gives them once and lists four values for arm64 alone.
        for (int k = 0; k < 4; ++k) {
            const auto state = resolve(resolver("1.0", row.os, kinds[k]), row.limits);
            EXPECT_EQ(state.minimumOperatingSystemVersionIsOK(), row.minimumOK) << row.what;
            EXPECT_EQ(state.maximumOperatingSystemVersionIsOK(), row.maximumOK) << row.what;
            EXPECT_EQ(state.arm64HardwareRequirementIsOK(), row.arm64OK[k]) << row.what << ", kind " << k;
        }
    }
}

// The flags that depend on the installed version.
TEST(SPUAppcastItemStateResolverTest, VersionFlagsAgainstTheHostVersion) {
    struct Row {
        const char* what;
        Limits limits;
        const char* host;
        bool informational, minimumUpdateOK, major, critical;
    };
    // An entry "<2.0" matches strictly lower versions, while a bare entry must match exactly, so
    // "1.5" does not match 1.5.0. A present but empty set or map applies to everyone, whereas an
    // absent one applies to nobody. A critical map without "sparkle:version" also applies to
    // everyone; with it, just hosts below that version are critical. The minimum update version
    // accepts an equal host, and majorUpgrade is set when the host is below minimumAutoupdate, an
    // empty text there counting as no limit.
    const Row rows[] = {
        {"no limits", {}, "1.0", false, true, false, false},
        {"below 2.0 on 1.9", {.informational = StringSet{"<2.0"}}, "1.9", true, true, false, false},
        {"below 2.0 on 2.0", {.informational = StringSet{"<2.0"}}, "2.0", false, true, false, false},
        {"exactly 1.5 on 1.5", {.informational = StringSet{"1.5"}}, "1.5", true, true, false, false},
        {"exactly 1.5 on 1.4", {.informational = StringSet{"1.5"}}, "1.4", false, true, false, false},
        {"exactly 1.5 on 1.5.0", {.informational = StringSet{"1.5"}}, "1.5.0", false, true, false, false},
        {"empty set for everyone", {.informational = StringSet{}}, "9.9", true, true, false, false},
        {"minimum update 1.2 on 1.2", {.minimumUpdate = "1.2"}, "1.2", false, true, false, false},
        {"minimum update 1.2 on 1.3", {.minimumUpdate = "1.2"}, "1.3", false, true, false, false},
        {"minimum update 1.2 on 1.1", {.minimumUpdate = "1.2"}, "1.1", false, false, false, false},
        {"autoupdate 2.0 on 1.9", {.minimumAutoupdate = "2.0"}, "1.9", false, true, true, false},
        {"autoupdate 2.0 on 2.0", {.minimumAutoupdate = "2.0"}, "2.0", false, true, false, false},
        {"autoupdate empty", {.minimumAutoupdate = ""}, "1.0", false, true, false, false},
        {"critical below 1.5 on 1.4",
         {.critical = StringMap{{"sparkle:version", "1.5"}}},
         "1.4",
         false,
         true,
         false,
         true},
        {"critical below 1.5 on 1.5",
         {.critical = StringMap{{"sparkle:version", "1.5"}}},
         "1.5",
         false,
         true,
         false,
         false},
        {"critical for everyone", {.critical = StringMap{}}, "99", false, true, false, true},
        {"critical map without a version",
         {.critical = StringMap{{"other", "1"}}},
         "99",
         false,
         true,
         false,
         true},
    };
    for (const Row& row : rows) {
        const auto state = resolve(resolver(row.host), row.limits);
        EXPECT_EQ(state.informationalUpdate(), row.informational) << row.what;
        EXPECT_EQ(state.minimumUpdateVersionIsOK(), row.minimumUpdateOK) << row.what;
        EXPECT_EQ(state.majorUpgrade(), row.major) << row.what;
        EXPECT_EQ(state.criticalUpdate(), row.critical) << row.what;
    }
}

// The application comparator orders installed versions; the standard one orders system versions.
TEST(SPUAppcastItemStateResolverTest, UsesTheGivenComparatorForInstalledVersions) {
    // Swapping the arguments turns the order round, so a higher version counts as the lower one.
    struct Reversed final : SUVersionComparison {
        ComparisonResult compareVersion(std::string_view a, std::string_view b) const override {
            return SUStandardVersionComparator().compareVersion(b, a);
        }
    };
    const SPUAppcastItemStateResolver r(
        "1.1", std::make_shared<Reversed>(), SUStandardVersionComparator(),
        std::make_shared<FixedHostSystem>(OperatingSystemVersion{14, 7, 1}, HostKind::intel));
    const auto state = resolve(r, {.minimumUpdate = "1.2", .minimumSystem = "15.0"});
    // By the standard order 1.1 is below 1.2 and this would be false; under the reversed order it
    // is above, and the limit is met.
    EXPECT_TRUE(state.minimumUpdateVersionIsOK());
    // 14.7.1 stays below 15.0 because system versions keep the standard order. With the reversed
    // comparator this flag would come out true.
    EXPECT_FALSE(state.minimumOperatingSystemVersionIsOK());
}

// Each pair holds the value read, if there was one, and the error number. Of the values tried, 1
// means translated, while 0 and 2 both give intel.
TEST(HostSystemTest, KindFromTheKernelsTranslationValue) {
    EXPECT_EQ(host_kind_from_translation({1, 0}), HostKind::translated);
    EXPECT_EQ(host_kind_from_translation({0, 0}), HostKind::intel);
    EXPECT_EQ(host_kind_from_translation({2, 0}), HostKind::intel);
    EXPECT_EQ(host_kind_from_translation({std::nullopt, ENOENT}), HostKind::intel);
    // ENOENT, meaning there is no such entry, still counts as an answer and gives intel. EPERM
    // leaves the question open, so the kind is unknown, which the arm64 requirement above lets
    // through.
    EXPECT_EQ(host_kind_from_translation({std::nullopt, EPERM}), HostKind::unknown);
    // The patch number is written even when it is zero.
    EXPECT_EQ(FixedHostSystem({14, 5, 0}, HostKind::intel).os_version_text(), "14.5.0");
}

}  // namespace
}  // namespace tavit::common::appcast
