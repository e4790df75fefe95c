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
        root_ = fs::path(::mkdtemp(pattern.data())) / "Microsoft PowerPoint.app";
        fs::create_directories(root_ / "Contents");
    }
    ~BundleTest() override { fs::remove_all(root_.parent_path()); }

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

    writeInfo(
        "  <key>CFBundleShortVersionString</key><integer>16</integer>\n"
        "  <key>Nested</key><dict><key>CFBundleVersion</key><string>inner</string></dict>\n");
    EXPECT_EQ(Bundle(root_).shortVersionString(), std::nullopt) << "not text";
    EXPECT_EQ(Bundle(root_).buildVersion(), std::nullopt) << "only top-level keys count";

    std::ofstream(root_ / "Contents" / "Info.plist") << "<plist><dict><key>CFBundleVersion";
    EXPECT_EQ(Bundle(root_).buildVersion(), std::nullopt) << "malformed";
}

}  // namespace
}  // namespace tavit::common::environment
