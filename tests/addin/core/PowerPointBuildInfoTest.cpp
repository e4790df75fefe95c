/*
 * Checks how the host's version and build number are read from its bundle's Info.plist, and what
 * they fall back to when a value is missing or malformed. A case writes a property list into a
 * temporary bundle, builds `PowerPointBuildInfo` from it and compares the fields and the warnings
 * logged. The last case follows the version on into the tags of the crash reports.
 */
#include "tavit/addin/core/PowerPointBuildInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "LogCaptureInstall.h"
#include "tavit/addin/core/AddinSentryOptions.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/ScopedLogCapture.h"

namespace tavit::addin::core {
namespace {

namespace fs = std::filesystem;
using platform::log::CaptureLogHandler;

class PowerPointBuildInfoTest : public ::testing::Test {
  protected:
    PowerPointBuildInfoTest() {
        // `mkdtemp` replaces the six X characters in place, so it needs a writable string of its
        // own. The path copies the result before that string goes away.
        std::string pattern = (fs::temp_directory_path() / "powerpoint-XXXXXX").string();
        root_ = fs::path(::mkdtemp(pattern.data())) / "Microsoft PowerPoint.app";
        fs::create_directories(root_ / "Contents");
    }
    // Removes the parent, because `root_` is the application inside the temporary directory and
    // removing it alone would leave the directory behind.
    ~PowerPointBuildInfoTest() override { fs::remove_all(root_.parent_path()); }

    // An Info.plist with the values given; a missing value leaves its key out.
    common::environment::Bundle bundle(std::optional<std::string> shortVersion,
                                       std::optional<std::string> bundleVersion) {
        // Truncates the same file on each call, so a case can try several property lists in turn.
        std::ofstream info(root_ / "Contents" / "Info.plist", std::ios::trunc);
        info << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
        if (shortVersion) {
            info << "<key>CFBundleShortVersionString</key><string>" << *shortVersion << "</string>\n";
        }
        if (bundleVersion) {
            info << "<key>CFBundleVersion</key><string>" << *bundleVersion << "</string>\n";
        }
        info << "</dict>\n</plist>\n";
        return common::environment::Bundle(root_);
    }

    // Collects the messages of the whole case so far, in order, and fails the case if a record has
    // another level than warning.
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& record : log_->records()) {
            EXPECT_EQ(record.level, platform::log::Level::warning);
            out.push_back(record.message);
        }
        return out;
    }

    fs::path root_;
    // Declared before the capture that is built from it. Each case has its own handler, so no
    // records of other cases need skipping.
    std::shared_ptr<CaptureLogHandler> log_ = std::make_shared<CaptureLogHandler>();
    const platform::log::ScopedLogCapture logCapture_{log_};
};

TEST_F(PowerPointBuildInfoTest, ReadsTheVersionAndTheThirdNumberOfTheBuild) {
    struct Case {
        const char* bundleVersion;
        std::int64_t build;
    };
    // The build is the third number, taken with its sign: "16.84.-7" gives -7, and a plus is
    // accepted too, as in "+16.84.+5", which gives 5.
    for (const Case& c : {Case{"16.84.24042222", 24042222}, Case{"16.84.24042223", 24042223},
                          Case{"+16.84.+5", 5}, Case{"16.84.-7", -7}}) {
        SCOPED_TRACE(c.bundleVersion);
        const PowerPointBuildInfo info(bundle("16.84", c.bundleVersion));
        EXPECT_EQ(info.version, "16.84");
        EXPECT_EQ(info.build, c.build);
        EXPECT_EQ(info.log.label(), "PowerPointBuildInfo");
    }
    EXPECT_TRUE(warnings().empty());
}

TEST_F(PowerPointBuildInfoTest, FallsBackWithTheTwoWarnings) {
    const PowerPointBuildInfo missing(bundle(std::nullopt, std::nullopt));
    EXPECT_EQ(missing.version, "0.0.0");
    EXPECT_EQ(missing.build, 0);
    // A missing short version falls back without a warning. The expected list holds a single
    // "Unable to read" message, which comes from the bundle above that has no build either.
    const PowerPointBuildInfo onlyBuild(bundle(std::nullopt, "16.84.24042223"));
    EXPECT_EQ(onlyBuild.version, "0.0.0");
    EXPECT_EQ(onlyBuild.build, 24042223);
    std::vector<std::string> expected{
        "Unable to read the bundle version from the PowerPoint app's bundle information."};
    // Among these are too few and too many numbers, an empty middle one, a trailing letter, and
    // twenty digits, which exceed a 64-bit integer. The version is still read in each round, as
    // the two values fail independently.
    for (const char* text : {"16.84", "16.84.1.2", "16..2", "16.84.2a", "16.84.99999999999999999999", ""}) {
        SCOPED_TRACE(text);
        const PowerPointBuildInfo info(bundle("16.84", text));
        EXPECT_EQ(info.version, "16.84");
        EXPECT_EQ(info.build, 0);
        expected.push_back("Unable to parse the PowerPoint app's bundle version string '" +
                           std::string(text) + "'.");
    }
    // Compares the whole list, so an extra, missing or reordered warning fails too.
    EXPECT_EQ(warnings(), expected);
}

TEST_F(PowerPointBuildInfoTest, TheCrashReportTagsCarryTheHostsVersion) {
    config::AddinInitializer initializer{common::environment::Environment::stage, std::nullopt, "instance",
                                         common::environment::AddinBuildInfo::current(),
                                         common::logmeta::LogLevel::debug};
    for (const auto& [shortVersion, expected] :
         {std::pair<std::optional<std::string>, std::string>{"16.89", "16.89"}, {std::nullopt, "0.0.0"}}) {
        SCOPED_TRACE(expected);
        common::crashreport::SentryInit init;
        // The tags aren't set directly: the call leaves a function in the options, which has to be
        // run on a scope before they can be read.
        configureAddinSentryOptions(init, initializer, "https://k@ingest.example.net/1",
                                    bundle(shortVersion, "16.89.24091630"));
        platform::crash::Scope scope;
        init.options.initial_scope(scope);
        // Without a short version the tags carry the fallback "0.0.0" rather than being left out,
        // although the build is present.
        EXPECT_EQ(scope.tags().at("powerpoint_version"), expected);
        EXPECT_EQ(scope.tags().at("app"), "PowerPoint " + expected);
        EXPECT_EQ(init.options.environment, "stage");
        EXPECT_EQ(init.options.dsn, "https://k@ingest.example.net/1");
    }
}

}  // namespace
}  // namespace tavit::addin::core
