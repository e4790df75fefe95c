// The mount table read as the desktop's volume list, and unmounting through the system's tool.
#include "tavit/volumes/Volumes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::volumes {
namespace {

namespace fs = std::filesystem;

// Wraps the awaited call so that a test can poll for its end: done is set after success and after
// a VolumeError alike, and failure stays empty on success. The volume is taken by value and lives
// in the coroutine's frame; the three pointers must stay valid until done is set.
async::Task<void> unmount(Volumes* volumes, MountedVolume volume, std::string* failure, bool* done) {
    try {
        co_await volumes->unmount_and_eject(std::move(volume));
    } catch (const VolumeError& error) {
        *failure = error.what();
    }
    *done = true;
}

class MountTableVolumesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavit-volumes-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so it needs the string's own
        // writable buffer.
        root_ = ::mkdtemp(pattern.data());
        // The folder name is the device number from the third field of a mount line, so 8:16 reads
        // as removable and 8:0 below as fixed.
        fs::create_directories(root_ / "sys" / "dev" / "block" / "8:16");
        std::ofstream(root_ / "sys" / "dev" / "block" / "8:16" / "removable") << "1\n";
        fs::create_directories(root_ / "sys" / "dev" / "block" / "8:0");
        std::ofstream(root_ / "sys" / "dev" / "block" / "8:0" / "removable") << "0\n";
        const std::string volumes = (root_ / "Volumes").string();
        // Each line stands for one case: a mount outside the folder, a loop device with no flag
        // file, a space written as octal \040, a fixed disk, a mount one level too deep, a network
        // file system, a device without a flag, and a line that cannot be parsed.
        std::ofstream(root_ / "mountinfo")
            << "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
            << "40 22 7:3 / " << volumes << "/Tavit ro - hfsplus /dev/loop3 ro\n"
            << "41 22 8:16 / " << volumes << "/Tavit\\040Backup rw - vfat /dev/sdb1 rw\n"
            << "42 22 8:0 / " << volumes << "/Data rw - ext4 /dev/sda1 rw\n"
            << "43 22 0:51 / " << volumes << "/Tavit/nested rw - tmpfs tmpfs rw\n"
            << "44 22 0:52 / " << volumes << "/Shared rw - fuse.sshfs host: rw\n"
            << "45 22 9:9 / " << volumes << "/Unknown rw - ext4 /dev/md9 rw\n"
            << "malformed\n";
    }
    void TearDown() override {
        loop_.close();
        scope_.close();
        fs::remove_all(root_);
    }
    // The default program exits with 0 and unmounts nothing. The result keeps the address of
    // loop_, so it must not outlive the fixture.
    MountTableVolumes volumes(fs::path program = "/bin/true") {
        return MountTableVolumes({root_ / "mountinfo", root_ / "Volumes", root_ / "sys", program, &loop_});
    }

    fs::path root_;
    async::ManualMainLoop loop_;
    async::AsyncScope scope_{"volumes test"};
};

TEST_F(MountTableVolumesTest, ListsTheMountsDirectlyInTheVolumesFolderWithNameAndEjectability) {
    const auto listed = volumes().mounted_volumes();
    ASSERT_TRUE(listed.has_value());
    const fs::path base = root_ / "Volumes";
    // Entries come in table order; the root mount, the nested one and the malformed line are left
    // out.
    EXPECT_EQ(*listed, (std::vector<MountedVolume>{
                           {base / "Tavit", "Tavit", true},
                           {base / "Tavit Backup", "Tavit Backup", true},
                           {base / "Data", "Data", false},
                           {base / "Shared", "Shared", false},
                           // No removable flag to read.
                           {base / "Unknown", "Unknown", std::nullopt},
                       }));
    // A table that cannot be read gives nullopt, which differs from an empty list of volumes.
    EXPECT_EQ(MountTableVolumes({root_ / "missing", root_ / "Volumes"}).mounted_volumes(), std::nullopt);
}

TEST_F(MountTableVolumesTest, UnmountSucceedsOrFailsWithTheToolsStatus) {
    const MountedVolume tavit{root_ / "Volumes" / "Tavit", "Tavit", true};
    // Both programs ignore their arguments, so the exit status alone decides the outcome and no
    // real mount is touched.
    for (const auto& [program, fails] : {std::pair{"/bin/true", false}, std::pair{"/bin/false", true}}) {
        SCOPED_TRACE(program);
        // Kept in a named variable because the coroutine holds its address until done is set.
        auto listed = volumes(program);
        std::string failure;
        bool done = false;
        scope_.spawn(loop_, unmount(&listed, tavit, &failure, &done));
        tavit::testing::waitUntil(loop_, [&] { return done; });
        EXPECT_EQ(!failure.empty(), fails);
        if (fails) {
            EXPECT_EQ(failure, "The volume at " + tavit.url.string() + " could not be unmounted.");
        }
    }
}

TEST(FakeVolumesTest, RecordsUnmountsAndFailsThoseScriptedToFail) {
    async::ManualMainLoop loop;
    async::AsyncScope scope{"fake volumes test"};
    FakeVolumes fake;
    fake.failing = {"/Volumes/Busy"};
    std::string failure;
    bool done = false;
    scope.spawn(loop, unmount(&fake, {"/Volumes/Tavit", "Tavit", true}, &failure, &done));
    // No outside process is involved here, so running the loop until idle is enough to finish the
    // task.
    loop.run_until_idle();
    EXPECT_TRUE(done);
    EXPECT_TRUE(failure.empty());
    // Reset so that the second check proves the second task ended; failure is still empty from the
    // first.
    done = false;
    scope.spawn(loop, unmount(&fake, {"/Volumes/Busy", "Busy", true}, &failure, &done));
    loop.run_until_idle();
    EXPECT_TRUE(done);
    EXPECT_FALSE(failure.empty());
    // The refused volume is not recorded as unmounted.
    EXPECT_EQ(fake.unmounted, std::vector<fs::path>{"/Volumes/Tavit"});
    loop.close();
    scope.close();
}

}  // namespace
}  // namespace tavit::platform::volumes
