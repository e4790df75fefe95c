/*
 * Checks that standard folders are built from three given roots, for home, system and temporary
 * files, and that the roots shared by the process are fixed once used.
 */
#include "tavit/system/Locations.h"

#include <gtest/gtest.h>

namespace tavit::platform::system {
namespace {

TEST(LocationsTest, FoldersHangUnderTheGivenRoots) {
    // Three unrelated roots make a folder hung under the wrong one show up.
    Locations locations({"/home/ann", "/sys-root", "/tmp/t"});
    const std::pair<std::filesystem::path, const char*> cases[] = {
        {locations.preferences(), "/home/ann/Library/Preferences"},
        {locations.application_support(), "/home/ann/Library/Application Support"},
        {locations.caches(), "/home/ann/Library/Caches"},
        {locations.logs(), "/home/ann/Library/Logs"},
        {locations.downloads(), "/home/ann/Downloads"},
        {locations.office_group_container(), "/home/ann/Library/Group Containers/UBF8T346G9.Office"},
        {locations.powerpoint_container_data(), "/home/ann/Library/Containers/com.microsoft.Powerpoint/Data"},
        {locations.applications(), "/sys-root/Applications"},
        {locations.volumes(), "/sys-root/Volumes"},
        {locations.temporary(), "/tmp/t"},
    };
    for (const auto& [actual, expected] : cases) {
        EXPECT_EQ(actual, std::filesystem::path(expected));
    }
}

// The shared roots last for the whole process, so this test needs to run before any other code in
// the same program calls process().
TEST(LocationsTest, ProcessRootsCanBeOverriddenOnlyBeforeFirstUse) {
    Locations::override_process_roots({"/override/home", "/override/root", "/override/tmp"});
    EXPECT_EQ(Locations::process().preferences(), "/override/home/Library/Preferences");
    // The call to process() above fixed the roots; the late override throws and leaves them as
    // they were.
    EXPECT_THROW(Locations::override_process_roots({"/other", "/", "/tmp"}), std::logic_error);
    EXPECT_EQ(Locations::process().home(), "/override/home");
}

}  // namespace
}  // namespace tavit::platform::system
