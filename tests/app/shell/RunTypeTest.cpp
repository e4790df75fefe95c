/*
 * Checks how a run type is read from text and chosen at launch, and how the installed app is
 * started with one. Resolution is a table of cases over settings and bundle location, each with
 * its own preferences folder and file-system root, so nothing on the machine affects the answer.
 * The launch tests run a real child process: a shell script takes the place of the app's
 * executable and its output file is polled, because an idle main loop says nothing about a child's
 * progress.
 */
#include "tavit/app/shell/RunType.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "AppFixture.h"
#include "tavit/app/shell/AppSettings.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"

namespace tavit::app::shell {
namespace {

namespace fs = std::filesystem;
using platform::settings::ArgumentDomain;
using platform::settings::UserDefaults;

TEST(RunTypeTest, ConvertsOnlyTheExactTextValues) {
    // Each value must survive the trip to text and back; a new enumerator has to be added to this
    // list to be covered.
    for (RunType runType : {RunType::preInstall, RunType::install, RunType::standard, RunType::uninstall}) {
        EXPECT_EQ(runTypeFromRawValue(rawValue(runType)), runType);
    }
    // Near misses in case, trailing blank, emptiness and hyphenation must give no value rather
    // than the closest match.
    for (const char* text : {"Install", "install ", "", "PREINSTALL", "pre-install"}) {
        EXPECT_EQ(runTypeFromRawValue(text), std::nullopt) << text;
    }
}

struct ResolveCase {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, platform::settings::Json> stored;
    // Relative on purpose: joining an absolute path with the / operator would replace the
    // temporary root instead of extending it.
    std::string bundleBelowRoot;
    RunType expected;
};

// The order under test is the RunType setting, then the resume flag, then the bundle's location.
// Within the settings an option beats a stored value: "-RunType standard" wins over a stored
// "install" even on the disk image.
TEST(RunTypeTest, ResolvesForcedThenResumedThenByLocation) {
    const std::string dmg = "Volumes/Tavit/Tavit.app";
    const std::string installed = "Applications/Tavit.app";
    const std::vector<ResolveCase> cases = {
        {"option wins over the disk image", {"-RunType", "uninstall"}, {}, dmg, RunType::uninstall},
        {"capitalised option ignored", {"-RunType", "Install"}, {}, installed, RunType::standard},
        {"stored run type", {}, {{"RunType", "install"}}, dmg, RunType::install},
        {"option beats stored", {"-RunType", "standard"}, {{"RunType", "install"}}, dmg, RunType::standard},
        {"second mount", {}, {}, "Volumes/Tavit 1/Tavit.app", RunType::preInstall},
        {"blank without number", {}, {}, "Volumes/Tavit /Tavit.app", RunType::preInstall},
        {"one folder deeper", {}, {}, "Volumes/Tavit/sub/Tavit.app", RunType::standard},
        {"other volume", {}, {}, "Volumes/Other/Tavit.app", RunType::standard},
        {"other bundle name", {}, {}, "Volumes/Tavit/Tavit 2.app", RunType::standard},
        {"volume name with a letter", {}, {}, "Volumes/Tavit 1a/Tavit.app", RunType::standard},
        {"translocated",
         {},
         {},
         "private/var/folders/x/T/AppTranslocation/ABC/d/Tavit.app",
         RunType::preInstall},
        {"resume install", {}, {{"ResumeInstallAfterFullDiskAccess", true}}, installed, RunType::install},
        {"resume given as option",
         {"-ResumeInstallAfterFullDiskAccess", "YES"},
         {},
         installed,
         RunType::install},
        {"setting beats resume",
         {"-RunType", "uninstall"},
         {{"ResumeInstallAfterFullDiskAccess", true}},
         installed,
         RunType::uninstall},
        {"installed, nothing set", {}, {}, installed, RunType::standard},
    };
    for (const ResolveCase& c : cases) {
        testing::TemporaryFolder folder;
        // The volumes and applications folders are looked for below this root, which is why the
        // cases spell their paths without a leading slash.
        const platform::system::Locations locations({folder.path() / "home", folder.path() / "root", "/tmp"});
        UserDefaults defaults(kAppSettingsDomain, {.folder = folder.path() / "prefs",
                                                   .arguments = ArgumentDomain::parse(c.arguments)});
        for (const auto& [key, value] : c.stored) {
            // A value that failed to store would let the case run on location alone, so the test
            // stops here.
            ASSERT_TRUE(defaults.set(key, value));
        }
        const AppSettings settings(defaults);
        EXPECT_EQ(resolveRunType(settings, folder.path() / "root" / c.bundleBelowRoot, locations), c.expected)
            << c.name;
    }
}

TEST(RunTypeTest, DiskImageTestIsAnchoredOnTheRealVolumesFolder) {
    EXPECT_TRUE(isRunningFromDiskImage("/Volumes/Tavit/Tavit.app", "/Volumes"));
    EXPECT_TRUE(isRunningFromDiskImage("/Volumes/Tavit 12/Tavit.app", "/Volumes"));
    // The same tail below another folder does not count, so a plain suffix match would not pass.
    EXPECT_FALSE(isRunningFromDiskImage("/x/Volumes/Tavit/Tavit.app", "/Volumes"));
    EXPECT_FALSE(isRunningFromDiskImage("/Volumes/Tavit/Tavit.app/", "/Volumes"));
}

// Polls for up to 500 × 10 ms, about five seconds, and returns an empty text on time-out, which
// then fails the caller's comparison.
std::string readWhenComplete(const fs::path& file) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("END\n") != std::string::npos) {
            return text.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

TEST(RunTypeTest, OpenInstalledAppStartsTheInstalledExecutableWithExactlyTheRunTypeOption) {
    testing::TemporaryFolder folder;
    const fs::path app = folder.path() / "Applications" / "Tavit.app";
    const fs::path output = folder.path() / "arguments.txt";
    fs::create_directories(bundleExecutable(app).parent_path());
    {
        // Writes each argument on a line of its own; a shell-interpreted value would show up changed.
        std::ofstream script(bundleExecutable(app));
        // Output goes to a ".part" file that is renamed once END is written, so the polled name
        // never shows a half-written list. "$0" comes first to reveal which path was started.
        script << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" << output.string()
               << ".part'\necho END >> '" << output.string() << ".part'\nmv '" << output.string()
               << ".part' '" << output.string() << "'\n";
    }
    ::chmod(bundleExecutable(app).c_str(), 0755);

    platform::async::ManualMainLoop loop;
    platform::async::AsyncScope scope("test");
    auto handle = scope.spawn(loop, openInstalledApp(RunType::install, app));
    loop.run_until_idle();
    EXPECT_EQ(readWhenComplete(output), bundleExecutable(app).string() + "\n-RunType\ninstall\nEND\n");
}

// The path is taken by value so that it lives in the coroutine; the failure pointer must outlive
// the task.
platform::async::Task<void> openAndRecordFailure(fs::path app, std::optional<std::error_code>* failure) {
    try {
        co_await openInstalledApp(RunType::install, std::move(app));
    } catch (const std::system_error& error) {
        *failure = error.code();
    }
}

TEST(RunTypeTest, OpenInstalledAppReportsTheSystemsError) {
    testing::TemporaryFolder folder;
    platform::async::ManualMainLoop loop;
    platform::async::AsyncScope scope("test");
    std::optional<std::error_code> failure;
    auto handle = scope.spawn(loop, openAndRecordFailure(folder.path() / "Missing.app", &failure));
    loop.run_until_idle();
    ASSERT_TRUE(failure.has_value());
    // Comparing with std::errc matches by meaning, whichever error category the code carries.
    EXPECT_EQ(*failure, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace tavit::app::shell
