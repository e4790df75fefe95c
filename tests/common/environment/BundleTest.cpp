/*
 * Checks how Bundle reads the two version strings from an application's Contents/Info.plist. Each
 * test writes that file into a temporary application folder, through writeInfo() or by hand where
 * the text must be malformed or carry a DOCTYPE, and then asks a Bundle for its values. Whatever
 * cannot be read, be it a missing key, another type, broken XML, an entity or too large a file,
 * gives nullopt.
 */
#include "tavit/common/environment/Bundle.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavit::common::environment {
namespace {

namespace fs = std::filesystem;

class BundleTest : public ::testing::Test {
  protected:
    BundleTest() {
        std::string pattern = (fs::temp_directory_path() / "bundle-XXXXXX").string();
        // mkdtemp changes `pattern` in place. The application lies inside the unique folder, so
        // the destructor removes root_'s parent.
        root_ = fs::path(::mkdtemp(pattern.data())) / "Microsoft PowerPoint.app";
        fs::create_directories(root_ / "Contents");
    }
    ~BundleTest() override { fs::remove_all(root_.parent_path()); }

    // Replaces the whole file. `dict` goes in as raw XML, so callers escape it themselves.
    void writeInfo(const std::string& dict) {
        std::ofstream(root_ / "Contents" / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                                         << "\n<plist version=\"1.0\">\n<dict>\n"
                                                         << dict << "</dict>\n</plist>\n";
    }

    fs::path root_;
};

TEST_F(BundleTest, ReadsTheVersionStrings) {
    writeInfo(
        "  <key>CFBundleIdentifier</key><string>com.microsoft.Powerpoint</string>\n"
        "  <key>CFBundleShortVersionString</key>\n  <string>16.89</string>\n"
        "  <key>CFBundleVersion</key><string>16.89.24091630</string>\n");
    const Bundle bundle(root_);
    EXPECT_EQ(bundle.shortVersionString(), "16.89");
    EXPECT_EQ(bundle.buildVersion(), "16.89.24091630");
}

TEST_F(BundleTest, GivesNoneForMissingKeysValuesOfOtherTypesAndMissingFiles) {
    EXPECT_EQ(Bundle(root_).shortVersionString(), std::nullopt) << "no Info.plist";

    // The first key is present but an integer; the second is text but sits in a nested dictionary.
    writeInfo(
        "  <key>CFBundleShortVersionString</key><integer>16</integer>\n"
        "  <key>Nested</key><dict><key>CFBundleVersion</key><string>inner</string></dict>\n");
    EXPECT_EQ(Bundle(root_).shortVersionString(), std::nullopt) << "not text";
    EXPECT_EQ(Bundle(root_).buildVersion(), std::nullopt) << "only top-level keys count";

    std::ofstream(root_ / "Contents" / "Info.plist") << "<plist><dict><key>CFBundleVersion";
    EXPECT_EQ(Bundle(root_).buildVersion(), std::nullopt) << "malformed";
}

// One entity of ten thousand characters referred to a thousand times: ten million characters from a file
// of a few kilobytes, and as many more as the references a file can hold. A file that refers to an
// entity is not read at all, not even its other keys.
TEST_F(BundleTest, EntitiesAreNeverExpanded) {
    std::string references;
    for (int reference = 0; reference < 1000; ++reference) {
        references += "&e;";
    }
    std::ofstream(root_ / "Contents" / "Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?>)"
        << "\n"
        << "<!DOCTYPE plist [<!ENTITY e \"" << std::string(10'000, 'x') << "\">]>\n"
        << "<plist version=\"1.0\"><dict>\n"
        << "  <key>CFBundleVersion</key><string>" << references << "</string>\n"
        << "  <key>CFBundleShortVersionString</key><string>16.89</string>\n"
        << "</dict></plist>\n";

    const Bundle bundle(root_);
    const auto expanded = bundle.buildVersion();
    // GoogleTest evaluates the streamed message only on failure, that is when `expanded` has a
    // value, so the dereference never meets an empty optional.
    EXPECT_FALSE(expanded.has_value()) << "a text of " << expanded->size() << " characters";
    EXPECT_EQ(bundle.shortVersionString(), std::nullopt);

    writeInfo("  <key>CFBundleShortVersionString</key><string>16.89 &amp; &#x41;</string>\n");
    // The same Bundle object sees the rewritten file, so it does not hold on to its earlier
    // result. &#x41; is the letter A.
    EXPECT_EQ(bundle.shortVersionString(), "16.89 & A") << "predefined and character references are text";
}

TEST_F(BundleTest, AFileLargerThanTheLimitIsNotRead) {
    // The limit itself is still read; one byte more is not.
    for (const std::uintmax_t size : {Bundle::kMaximumInfoSize, Bundle::kMaximumInfoSize + 1}) {
        SCOPED_TRACE(size);
        writeInfo("  <key>CFBundleVersion</key><string>16.89</string>\n");
        const auto plist = root_ / "Contents" / "Info.plist";
        const auto written = fs::file_size(plist);
        // Guards the subtraction below, which is unsigned and would wrap to a huge padding.
        ASSERT_LT(written, size);
        // XML allows blanks after the root element, so the padding changes the size and nothing
        // else.
        std::ofstream(plist, std::ios::app) << std::string(size - written, ' ');
        ASSERT_EQ(fs::file_size(plist), size);
        EXPECT_EQ(Bundle(root_).buildVersion(),
                  size <= Bundle::kMaximumInfoSize ? std::optional<std::string>("16.89") : std::nullopt);
    }
}

}  // namespace
}  // namespace tavit::common::environment
