/*
 * Checks the updater's file locations as plain path values: an explicit pair of root folders goes
 * through AddinUpdaterLocations into AddinUpdatePaths, and the same conversion is then run on the
 * process's own locations. A second test covers the naming of staging work folders, where each
 * call must give a new name.
 */
#include "tavit/addin/updates/AddinUpdatePaths.h"

#include <gtest/gtest.h>

#include <set>

namespace tavit::addin::updates {
namespace {

namespace fs = std::filesystem;

TEST(AddinUpdatePaths, LocationsAreFormedWithoutTouchingTheDisk) {
    // The last check on this root expects it to be absent, so nothing else may create a folder of
    // this fixed name in the temporary directory.
    const fs::path root = fs::temp_directory_path() / "tavit-paths-never-created";
    const AddinUpdaterLocations locations(root / "Application Support", root / "AddIn");
    EXPECT_EQ(locations.stagedUpdateDirectoryURL(), root / "Application Support/Tavit/StagedUpdate");
    EXPECT_EQ(locations.updaterFolderURL(), root / "Application Support/Tavit");
    EXPECT_EQ(locations.lastKnownGoodLibraryURL(), root / "AddIn/LastKnownGoodState/libTavitAddin.dylib");
    EXPECT_EQ(locations.interactionImagesCacheURL(), root / "AddIn/interaction-types-cache");
    EXPECT_EQ(locations.presenterViewImagesCacheURL(), root / "AddIn/presenter-view-cache");
    const AddinUpdatePaths paths = AddinUpdatePaths::from(locations);
    EXPECT_EQ(paths.installedLibrary, root / "AddIn/libTavitAddin.dylib");
    EXPECT_EQ(paths.installedPpam, root / "AddIn/TavitAddin.ppam");
    EXPECT_FALSE(fs::exists(root));

    // The process's value: the staged folder in PowerPoint's container, the same each time, nothing created.
    const AddinUpdatePaths standard = AddinUpdatePaths::from(AddinUpdaterLocations::forProcess());
    EXPECT_EQ(standard, AddinUpdatePaths::from(AddinUpdaterLocations::forProcess()));
    EXPECT_EQ(standard.stagedDirectory.filename(), "StagedUpdate");
    // Only the middle of the path is matched, because what comes before the container depends on
    // the user's home folder.
    EXPECT_NE(standard.stagedDirectory.string().find("Containers/com.microsoft.Powerpoint/Data/Library/"
                                                     "Application Support/Tavit"),
              std::string::npos);
    EXPECT_EQ(standard.installedLibrary.filename(), "libTavitAddin.dylib");
    const AddinUpdatePaths copy = standard;
    EXPECT_EQ(copy, standard);
    AddinUpdatePaths other = copy;
    // One field differs from the copy, so the inequality below fails if the comparison leaves out
    // installedPpam.
    other.installedPpam = other.installedPpam.parent_path() / "Other.ppam";
    EXPECT_NE(other, standard);
}

TEST(AddinUpdatePaths, WorkFoldersAreNewEachTimeAndNameTheBuild) {
    std::set<fs::path> seen;
    for (int i = 0; i < 3; ++i) {
        const fs::path folder = stagingWorkFolder("/tmp", 12);
        const std::string name = folder.filename().string();
        // Must stop the test on failure: substr below throws when the name is shorter than the
        // prefix.
        ASSERT_TRUE(name.starts_with("TavitUpdater-r12-")) << name;
        const std::string uuid = name.substr(std::string("TavitUpdater-r12-").size());
        // 32 hexadecimal digits and 4 hyphens; the next check requires the letters among them to
        // be upper case.
        EXPECT_EQ(uuid.size(), 36U);
        EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos) << uuid;
        seen.insert(folder);
    }
    // The set drops duplicates, so a repeated name would leave fewer than three.
    EXPECT_EQ(seen.size(), 3U);
}

}  // namespace
}  // namespace tavit::addin::updates
