/*
 * Drives the gathering of logs against real temporary folders, then checks the resulting zip and
 * the records logged. A scripted save panel plays the user, and one hand-turned loop is both the
 * main and the utility loop, so queued work runs only when a test turns it. Some tests go through
 * gatherLogs() and the panel; those about the destination or failures call createLogsArchive()
 * directly and read the result without turning the loop. The fixture lays out the same five log
 * files each time, and the expectations rest on them: four archive entries from the app's folder,
 * two from the add-in's.
 */
#include "tavit/app/ui/GatherLogsUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "LogsFixture.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/zip/ZipArchive.h"

namespace tavit::app::ui {
namespace {

using namespace std::chrono_literals;
using platform::log::CaptureLogHandler;
using platform::log::Level;
using testing::LogFolders;
namespace fs = std::filesystem;

// The order of the members matters: folders_ is declared first and so destroyed last, after the
// loop and the scope that may still hold work on its files. The panel and the log are shared with
// the util, so a test can still read them once the util itself is gone.
class GatherLogsUtilTest : public ::testing::Test {
  protected:
    GatherLogsUtilTest() {
        LogFolders::write(folders_.appLogs() / "app" / "Tavit-2026-12-14.log", "app log");
        LogFolders::write(folders_.appLogs() / "app" / "telemetry" / "events.log", "events");
        LogFolders::write(folders_.addinLogs() / "addin-2026-12-14.log", "addin log");
        // The leading dot does not keep this file out: the archive is expected to hold it.
        LogFolders::write(folders_.addinLogs() / ".hidden.log", "hidden");
        // A subfolder of the add-in folder is left out of the archive, whereas the app's telemetry
        // subfolder is taken in. This file is there to show that difference.
        LogFolders::write(folders_.addinLogs() / "old" / "addin-2026-11-01.log", "old");
    }
    ~GatherLogsUtilTest() override {
        // Both are closed here, in the destructor's body, while the panel, the log and the folders
        // still exist.
        loop_.close();
        scope_.close();
    }

    // With an empty listFolder the util lists the folder on disk; a test passes its own to produce
    // failures or entries that a real disk would not give on demand. The clock stands at
    // 1765690000.999 s, so a name with 1765690000 also shows that the fraction is dropped.
    std::shared_ptr<GatherLogsUtil> make(GatherLogsUtil::ListFolder listFolder = {}) {
        return GatherLogsUtil::make(
            {.main = loop_,
             .utility = loop_,
             .scope = scope_,
             .savePanel = panel_,
             .appLogsDirectory = folders_.appLogs(),
             .addinLogsDirectory = folders_.addinLogs(),
             .now = [] { return std::chrono::system_clock::time_point(1765690000s + 999ms); }},
            {.listFolder = std::move(listFolder), .log = platform::log::Logger("GatherLogsUtil", log_)});
    }

    // The records logged, as "level: message".
    std::vector<std::string> logged() const {
        std::vector<std::string> lines;
        for (const auto& record : log_->records())
            lines.push_back(std::string(platform::log::levelName(record.level)) + ": " + record.message);
        return lines;
    }

    LogFolders folders_;
    std::shared_ptr<testing::ScriptedSavePanel> panel_ = std::make_shared<testing::ScriptedSavePanel>();
    std::shared_ptr<CaptureLogHandler> log_ = std::make_shared<CaptureLogHandler>();
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"gather logs"};
};

TEST_F(GatherLogsUtilTest, TheArchiveHoldsTheAppLogRootAndTheAddinFilesInTheirOwnFolder) {
    const fs::path at = folders_.saved() / "TavitLogs_1765690000.zip";
    // Has to be set before the loop turns, because a panel that is not deferred hands over its
    // answer inside run() itself.
    panel_->answer = at;
    make()->gatherLogs();
    loop_.run_until_idle();

    ASSERT_EQ(panel_->shown.size(), 1u);
    EXPECT_EQ(panel_->shown[0].title, "Save Tavit logs");
    EXPECT_TRUE(panel_->shown[0].can_create_directories);
    EXPECT_EQ(panel_->shown[0].allowed_mime_type, "application/zip");
    EXPECT_EQ(panel_->shown[0].suggested_filename, "TavitLogs_1765690000.zip");

    // Compares the order as well as the names. The app's folders have entries of their own, such
    // as "app/", but there is none for "powerpoint-addin/", and nothing from "old" appears.
    EXPECT_EQ(LogFolders::entries(at),
              (std::vector<std::string>{"app/", "app/Tavit-2026-12-14.log", "app/telemetry/",
                                        "app/telemetry/events.log", "powerpoint-addin/.hidden.log",
                                        "powerpoint-addin/addin-2026-12-14.log"}));
    std::string addin;
    // The callback appends, so the text comes out whole however many blocks it arrives in.
    ASSERT_TRUE(platform::zip::ZipArchive::open_for_reading(at).value().extract(
        "powerpoint-addin/addin-2026-12-14.log", 4, [&](std::span<const std::byte> block) {
            addin.append(reinterpret_cast<const char*>(block.data()), block.size());
        }));
    EXPECT_EQ(addin, "addin log");
    EXPECT_EQ(logged(),
              std::vector<std::string>{"info: Archive with TFM logs has been successfully created at " +
                                       GatherLogsUtil::locationText(at) + "."});
    // Eight characters cover the scheme, the empty host and the slash that begins an absolute
    // path.
    EXPECT_EQ(GatherLogsUtil::locationText(at).substr(0, 8), "file:///");
    // The destination folder is called "My Logs", so its space has to appear as %20 in the logged
    // location.
    EXPECT_NE(GatherLogsUtil::locationText(at).find("/My%20Logs/TavitLogs_1765690000.zip"),
              std::string::npos);
}

TEST_F(GatherLogsUtilTest, CancellingThePanelLogsItAndCreatesNothing) {
    // No answer was set, so the panel completes with nullopt, which is how a cancelled dialog
    // looks to the util.
    make()->gatherLogs();
    loop_.run_until_idle();
    EXPECT_EQ(panel_->shown.size(), 1u);
    EXPECT_TRUE(fs::is_empty(folders_.saved()));
    EXPECT_EQ(logged(), std::vector<std::string>{"info: User cancelled the \"Save Tavit logs\" dialog."});
}

TEST_F(GatherLogsUtilTest, ThePanelMayAnswerLaterAndNothingIsWrittenBeforeIt) {
    // The system's panel is a window of its own: the main loop goes on while the user chooses.
    const fs::path at = folders_.saved() / "later.zip";
    panel_->answer = at;
    panel_->deferred = true;
    // The pointer returned by make() is a temporary that ends with this statement. Whatever the
    // later answer needs must therefore be kept alive by the pending work itself.
    make()->gatherLogs();
    loop_.run_until_idle();
    EXPECT_EQ(panel_->shown.size(), 1u);
    EXPECT_FALSE(fs::exists(at));
    EXPECT_TRUE(log_->records().empty());

    // Only calls the stored completion; the loop still has to be turned before the archive can be
    // expected.
    panel_->finish();
    loop_.run_until_idle();
    // Four entries from the app's folder and two from the add-in's, as in the first test.
    EXPECT_EQ(LogFolders::entries(at).size(), 6u);
    EXPECT_EQ(logged(),
              std::vector<std::string>{"info: Archive with TFM logs has been successfully created at " +
                                       GatherLogsUtil::locationText(at) + "."});
}

// The user confirmed replacing the file in the save panel: whatever was there (an unrelated archive, any
// other file) gives way to a new, complete archive, moved over it in one step.
TEST_F(GatherLogsUtilTest, AnExistingDestinationIsReplacedByACompleteNewArchive) {
    const std::vector<std::string> complete{"app/",
                                            "app/Tavit-2026-12-14.log",
                                            "app/telemetry/",
                                            "app/telemetry/events.log",
                                            "powerpoint-addin/.hidden.log",
                                            "powerpoint-addin/addin-2026-12-14.log"};
    const fs::path archive = folders_.saved() / "existing.zip";
    // A valid zip with an entry of its own: if the util added to the existing archive, "mine.txt"
    // would turn up among the names below.
    platform::zip::write_archive(archive, {{"mine.txt", "mine", platform::zip::ZipEntry::Kind::file}})
        .value();
    const fs::path other = folders_.saved() / "notes.zip";
    LogFolders::write(other, "my notes");
    // The two destinations differ in kind: the first can be opened as a zip, the second holds
    // plain text that cannot.
    for (const fs::path& at : {archive, other}) {
        SCOPED_TRACE(at.filename().string());
        make()->createLogsArchive(at);
        // entries() gives an empty list for a file that is no zip, so this also fails if the text
        // in notes.zip was left in place.
        EXPECT_EQ(LogFolders::entries(at), complete);
    }
    EXPECT_EQ(logged(),
              (std::vector<std::string>{"info: Archive with TFM logs has been successfully created at " +
                                            GatherLogsUtil::locationText(archive) + ".",
                                        "info: Archive with TFM logs has been successfully created at " +
                                            GatherLogsUtil::locationText(other) + "."}));
    // Nothing is left beside them.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folders_.saved()))
        files.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared. A
    // leftover temporary file would show up as a third name.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"existing.zip", "notes.zip"}));
}

// When no new archive can be made, the file there stays exactly as it was.
TEST_F(GatherLogsUtilTest, AnArchiveThatCannotBeMadeLeavesTheExistingFileAlone) {
    const fs::path other = folders_.saved() / "notes.zip";
    LogFolders::write(other, "my notes");
    // With both log folders gone there is nothing to build an archive from, which forces the
    // failure.
    fs::remove_all(folders_.appLogs());
    fs::remove_all(folders_.addinLogs());
    make()->createLogsArchive(other);
    EXPECT_EQ(LogFolders::read(other), "my notes");
    // One failure leaves two records: the first about creating the archive, the second about
    // accessing it.
    ASSERT_EQ(log_->records().size(), 2u);
    // rfind() with position 0 can match only at the start, so this checks a prefix. What follows
    // "ERROR=" is left open, since its wording comes from the failure itself.
    EXPECT_EQ(log_->records()[0].message.rfind(
                  "Unable to create the archive at " + GatherLogsUtil::locationText(other) + ". ERROR=", 0),
              0u);
    EXPECT_EQ(log_->records()[1].message.rfind(
                  "Unable to access the archive at " + GatherLogsUtil::locationText(other) + ". ERROR=", 0),
              0u);
}

TEST_F(GatherLogsUtilTest, AnUnreadableAddinFolderIsAWarningAndKeepsTheAppFiles) {
    const fs::path at = folders_.saved() / "logs.zip";
    // The return type is spelled out because a lambda that only throws would deduce void, which
    // does not fit a lister that returns entries.
    auto util = make([](const fs::path& folder) -> std::vector<GatherLogsUtil::FolderEntry> {
        // EACCES in the generic category compares equal to std::errc::permission_denied. The
        // failure is made up here because real permissions would not stop a test run as root.
        throw fs::filesystem_error("cannot open directory", folder,
                                   std::error_code(EACCES, std::generic_category()));
    });
    util->createLogsArchive(at);
    EXPECT_EQ(LogFolders::entries(at),
              (std::vector<std::string>{"app/", "app/Tavit-2026-12-14.log", "app/telemetry/",
                                        "app/telemetry/events.log"}));
    ASSERT_EQ(log_->records().size(), 2u);
    EXPECT_EQ(log_->records()[1].level, Level::warning);
    EXPECT_EQ(log_->records()[1].message.rfind(
                  "Unable to add add-in logs to the archive at " + GatherLogsUtil::locationText(at) +
                      ". Permission denied to read the add-in logs directory. ERROR=",
                  0),
              0u);
    EXPECT_TRUE(log_->records()[1].metadata.contains("Error"));
}

TEST_F(GatherLogsUtilTest, AFailingFileEndsTheAdditionsAndKeepsWhatWasAddedBefore) {
    const fs::path at = folders_.saved() / "logs.zip";
    const fs::path gone = folders_.addinLogs() / "b-gone.log";
    // The order of the entries is the point: "a.log" comes before the missing file and "c.log"
    // after it. "unknown.log" has no file type, and "b-gone.log" is never written to disk.
    auto util = make([&](const fs::path& folder) {
        return std::vector<GatherLogsUtil::FolderEntry>{{folder / "a.log", fs::file_type::regular},
                                                        {folder / "unknown.log", std::nullopt},
                                                        {gone, fs::file_type::regular},
                                                        {folder / "c.log", fs::file_type::regular}};
    });
    LogFolders::write(folders_.addinLogs() / "a.log", "a");
    LogFolders::write(folders_.addinLogs() / "unknown.log", "u");
    LogFolders::write(folders_.addinLogs() / "c.log", "c");
    util->createLogsArchive(at);
    const std::vector<std::string> names = LogFolders::entries(at);
    // The first four names are the app's, so the rest is the add-in part. "c.log" is absent
    // although it exists, because it follows the failing file; "unknown.log" exists too but is not
    // archived.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 4, names.end()),
              std::vector<std::string>{"powerpoint-addin/a.log"});
    ASSERT_EQ(log_->records().size(), 2u);
    // An error here, where a folder that may not be read gives only a warning: the level depends
    // on the kind of failure.
    EXPECT_EQ(log_->records()[1].level, Level::error);
    EXPECT_EQ(log_->records()[1].message.rfind("Unable to add add-in logs to the archive at " +
                                                   GatherLogsUtil::locationText(at) + ". ERROR=",
                                               0),
              0u);

    // A missing add-in folder (PowerPoint never ran) is an error too, and the app's files stay.
    fs::remove_all(folders_.addinLogs());
    const fs::path second = folders_.saved() / "second.zip";
    make()->createLogsArchive(second);
    EXPECT_EQ(LogFolders::entries(second).size(), 4u);
    // The log still holds the records of the first archive, so the newest one is taken from the
    // end.
    EXPECT_EQ(log_->records().back().level, Level::error);
}

// Needs no fixture, as archiveFileName() is static and works from the time point alone.
TEST(GatherLogsUtilNames, TheArchiveIsNamedAfterTheWholeSecond) {
    using std::chrono::system_clock;
    EXPECT_EQ(GatherLogsUtil::archiveFileName(system_clock::time_point(1765690000s)),
              "TavitLogs_1765690000.zip");
    // One millisecond short of the next second still gives 1765690000; rounding would give
    // 1765690001.
    EXPECT_EQ(GatherLogsUtil::archiveFileName(system_clock::time_point(1765690000s + 999ms)),
              "TavitLogs_1765690000.zip");
    EXPECT_EQ(GatherLogsUtil::archiveFileName(system_clock::time_point(1765690001s)),
              "TavitLogs_1765690001.zip");
}

}  // namespace
}  // namespace tavit::app::ui
