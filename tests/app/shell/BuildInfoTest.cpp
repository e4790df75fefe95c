/*
 * Checks how BuildInfo reads a bundle's Info.plist, using temporary bundles with single values
 * changed or left out. The version number falls back to 0 when it cannot be read, whereas a
 * missing text key throws.
 */
#include "tavit/app/shell/BuildInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "AppFixture.h"

namespace tavit::app::shell {
namespace {

TEST(BuildInfoTest, ReadsCFBundleVersionOnlyWhenItIsAWholeSigned64BitNumber) {
    // A sign is accepted when digits follow directly; blanks and trailing letters are not. The
    // last two rows are the largest signed 64-bit value and one more, which gives 0 instead of
    // being clamped.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"250", 250},
        {"+12", 12},
        {"-5", -5},
        {"12a", 0},
        {"", 0},
        {" 12", 0},
        {"+", 0},
        {"+-5", 0},
        {"-", 0},
        {"9223372036854775807", 9223372036854775807},
        {"9223372036854775808", 0}};
    for (const auto& [text, expected] : cases) {
        testing::TemporaryBundle bundle({{"CFBundleVersion", text}});
        EXPECT_EQ(BuildInfo(bundle.bundle()).projectVersion, expected) << "\"" << text << "\"";
    }
}

TEST(BuildInfoTest, ReadsTheFourTextsEvenEmptyAndNeedsEveryOne) {
    testing::TemporaryBundle bundle(
        {{"CFBundleShortVersionString", "1.14.1"}, {"GIT_BRANCH_NAME", ""}, {"CFBundleVersion", "3967"}});
    const BuildInfo info(bundle.bundle());
    EXPECT_EQ(info, BuildInfo(3967, "1.14.1", testing::kIdentity, "", testing::kCommit));
    EXPECT_EQ(info.appVersion(), "1.14.1.3967");

    for (const char* key :
         {"CFBundleShortVersionString", "TAVIT_ADDIN_CODE_IDENTITY", "GIT_BRANCH_NAME", "GIT_COMMIT_HASH"}) {
        testing::TemporaryBundle broken({{key, std::nullopt}});
        try {
            BuildInfo unexpected(broken.bundle());
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << "made without " << key;
        } catch (const MissingBuildInfoKey& error) {
            EXPECT_EQ(error.key(), key);
        }
    }
}

TEST(BuildInfoTest, ANonTextVersionReadsAsZero) {
    testing::TemporaryBundle bundle({{"CFBundleVersion", std::nullopt}});
    // The usual string entry was left out above, so this integer element is the only version in
    // the file. It reads as 0, not 250.
    bundle.writeRaw("<key>CFBundleVersion</key><integer>250</integer>");
    EXPECT_EQ(BuildInfo(bundle.bundle()).projectVersion, 0);
}

}  // namespace
}  // namespace tavit::app::shell
