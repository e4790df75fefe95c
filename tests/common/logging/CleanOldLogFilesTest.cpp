/*
 * Checks which entries the log clean-up deletes, what it returns and what it prints. The fixture
 * builds a folder of files with back-dated modification times and passes its own "now" to the
 * clean-up, so ages do not depend on how long a test runs. Standard output is captured in process,
 * or sent to a file when the clean-up runs in a child with fewer rights.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "LoggingTestSupport.h"
#include "tavit/common/logging/LoggingSetup.h"

namespace tavit::common::logging {
namespace {

using namespace std::chrono;

// Sets access and modification time alike, in whole seconds. AT_SYMLINK_NOFOLLOW dates a link
// itself; without it the age would go to the link's target.
void setModified(const std::filesystem::path& path, system_clock::time_point when) {
    const auto since = when.time_since_epoch();
    const timespec times[2] = {{static_cast<time_t>(duration_cast<seconds>(since).count()), 0},
                               {static_cast<time_t>(duration_cast<seconds>(since).count()), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class CleanOldLogFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::useCentralEuropeanTime();
        folder_ = root_.path() / "powerpoint-addin";
        std::filesystem::create_directories(folder_);
    }
    std::filesystem::path makeFile(const std::string& name, int daysOld) {
        const auto path = folder_ / name;
        std::ofstream(path) << "line\n";
        setModified(path, now_ - days(daysOld));
        return path;
    }

    testing::TemporaryFolder root_;
    std::filesystem::path folder_;
    // Taken once per test, so a file made with 22 days stays beyond a 21-day limit and one with 20
    // days stays within it.
    system_clock::time_point now_ = system_clock::now();
};

// The files of 22 and 30 days go and the one of 20 days stays. The subfolder and the link are 40
// days old, so it is their type and not their age that keeps them.
TEST_F(CleanOldLogFilesTest, DeletesOnlyRegularFilesOlderThanTheCutOff) {
    const auto old = makeFile("com.tavit.tfm__powerpoint_addin__old.log", 22);
    const auto telemetry = makeFile("telemetry.json", 30);
    const auto recent = makeFile("com.tavit.tfm__powerpoint_addin__recent.log", 20);
    const auto subfolder = folder_ / "archive";
    std::filesystem::create_directory(subfolder);
    setModified(subfolder, now_ - days(40));
    const auto link = folder_ / "link.log";
    std::filesystem::create_symlink(old, link);
    setModified(link, now_ - days(40));

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(LoggingSetup::cleanOldLogFiles(folder_, 21, now_), 2);
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_FALSE(std::filesystem::exists(telemetry));
    EXPECT_TRUE(std::filesystem::exists(recent));
    EXPECT_TRUE(std::filesystem::is_directory(subfolder));
    // is_symlink looks at the link itself; exists() would follow it to the deleted target and
    // report false.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Directory order is unspecified, so the lines are counted one by one instead of comparing the
    // whole output.
    EXPECT_EQ(testing::countOf(out, "DEBUG: Deleting file at " + old.string() + ".\n"), 1U);
    EXPECT_EQ(testing::countOf(out, "DEBUG: Deleting file at " + telemetry.string() + ".\n"), 1U);
    EXPECT_EQ(testing::countOf(out, "DEBUG: "), 2U);
    EXPECT_TRUE(out.ends_with("INFO: Cleanup deleted 2 log files.\n")) << out;
}

TEST_F(CleanOldLogFilesTest, ReturnsMinusOneForAFolderThatCannotBeListed) {
    // SetUp creates only the "powerpoint-addin" folder, so this one does not exist.
    const auto absent = root_.path() / "app";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(LoggingSetup::cleanOldLogFiles(absent, 21, now_), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "ERROR: Unable to delete old log files from directory '" + absent.string() +
                  "': ERROR=No such file or directory\n");
}

// Deletion is refused to a user who may not write the folder; tests run as root, so the clean-up runs in a
// child that has dropped to "nobody".
TEST_F(CleanOldLogFilesTest, CountsOnlyTheFilesItCouldDelete) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to another user";
    }
    makeFile("a.log", 30);
    makeFile("b.log", 30);
    // With 0755 on both levels the other user can reach and list the folder but not remove entries
    // from it.
    std::filesystem::permissions(root_.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(folder_, std::filesystem::perms(0755));
    const auto output = root_.path() / "stdout";
    const std::string failure = testing::runInChild(
        [this]() -> std::string {
            // The group has to be dropped first: once the user is no longer root, setgid would be
            // refused.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                return "cannot drop to nobody";
            }
            const int deleted = LoggingSetup::cleanOldLogFiles(folder_, 21, now_);
            return deleted == 0 ? std::string() : "deleted " + std::to_string(deleted);
        },
        output);
    EXPECT_EQ(failure, "");
    const std::string out = testing::readFile(output);
    // The "Deleting" line is printed even when the deletion then fails, so both files have one
    // although the count is 0.
    EXPECT_EQ(testing::countOf(out, "DEBUG: Deleting file at "), 2U);
    EXPECT_EQ(testing::countOf(out, "log file: ERROR=Permission denied\n"), 2U);
    EXPECT_EQ(
        testing::countOf(out, "ERROR: Unable to delete the 'a.log' log file: ERROR=Permission denied\n"), 1U);
    EXPECT_TRUE(out.ends_with("INFO: Cleanup deleted 0 log files.\n")) << out;
    EXPECT_TRUE(std::filesystem::exists(folder_ / "a.log"));
}

}  // namespace
}  // namespace tavit::common::logging
