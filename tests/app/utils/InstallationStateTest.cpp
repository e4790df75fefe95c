/*
 * Pins down the plain values that describe an add-in installation: the printed text of each state
 * and error, and the order of version strings. States and errors come from static factory
 * functions and are checked through their exact text, so a change of wording shows up here.
 * Versions go through compareVersions row by row from a table. The tests share no state and touch
 * no files, so they can run in any order.
 */
#include "tavit/app/utils/InstallationState.h"

#include <gtest/gtest.h>

#include "tavit/app/utils/CheckInstallationError.h"
#include "tavit/app/utils/VersionComparison.h"

namespace tavit::app::utils {
namespace {

TEST(InstallationStateTest, PrintsAndComparesCaseAndText) {
    using S = InstallationState;
    EXPECT_EQ(S::newerVersionInstalled("1.14.0").description(),
              "newerVersionInstalled(installedVersion: \"1.14.0\")");
    EXPECT_EQ(S::olderVersionInstalled("1.13.0").description(),
              "olderVersionInstalled(installedVersion: \"1.13.0\")");
    EXPECT_EQ(S::damagedInstallation("why").description(), "damagedInstallation(failure: \"why\")");
    EXPECT_EQ(S::notInstalled().description(), "notInstalled");
    EXPECT_EQ(S::correctVersionInstalled().description(), "correctVersionInstalled");

    EXPECT_EQ(S::olderVersionInstalled("1.0.0"), S::olderVersionInstalled("1.0.0"));
    EXPECT_NE(S::olderVersionInstalled("1.0.0"), S::olderVersionInstalled("1.0.1"));
    EXPECT_NE(S::olderVersionInstalled("1.0.0"), S::newerVersionInstalled("1.0.0"));
    // The failure text must not come back as a version: a damaged installation answers with an
    // empty string.
    EXPECT_EQ(S::damagedInstallation("why").installedVersion(), "");
    EXPECT_EQ(S::newerVersionInstalled("2.0.0").installedVersion(), "2.0.0");
}

TEST(CheckInstallationErrorTest, Descriptions) {
    using E = CheckInstallationError;
    // The reason is inserted as given and the sentence adds its own full stop, so a reason that
    // ends in one is followed by a second.
    EXPECT_STREQ(
        E::unableToReadDylibVersion("/a/lib.dylib", "File not found.").what(),
        "Unable to read the version of the add-in dynamic library file at /a/lib.dylib. Reason: File not "
        "found..");
    EXPECT_STREQ(E::unableToReadPpamCodeIdentity("/a/x.ppam", "Unable to process PPAM as archive.").what(),
                 "Unable to read the code identity of the add-in PowerPoint macro-enabled file at /a/x.ppam. "
                 "Reason: Unable to process PPAM as archive..");
    EXPECT_STREQ(E::permissionDeniedToPowerpointContainer().what(),
                 "Unable to access the PowerPoint container: Permission denied.");
    EXPECT_STREQ(E::powerpointNotInstalledOrNeverLaunched().what(),
                 "PowerPoint is not installed or was never launched.");
}

TEST(VersionComparisonTest, DigitRunsCompareByValue) {
    using R = ComparisonResult;
    // Digit runs count as numbers: 9 is below 14 although the character 9 sorts after 1, and 014
    // equals 14. A string that is a prefix of the other comes first, so 1.14 is below 1.14.0. The
    // last row holds a number too large for 64 bits, which a parse into a fixed-width integer
    // would get wrong.
    const struct {
        const char* lhs;
        const char* rhs;
        R result;
    } cases[] = {
        {"1.9.0", "1.14.1", R::ascending},
        {"1.14.1", "1.9.0", R::descending},
        {"1.14.1", "1.14.1", R::same},
        {"1.14", "1.14.0", R::ascending},
        {"1.014", "1.14", R::same},
        {"2", "10", R::ascending},
        {"1.2.3b", "1.2.3a", R::descending},
        {"", "0", R::ascending},
        {"1.99999999999999999999", "1.100000000000000000000", R::ascending},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(c.lhs, c.rhs), c.result) << c.lhs << " vs " << c.rhs;
    }
}

}  // namespace
}  // namespace tavit::app::utils
