/*
 * Exercises reading, writing, listing and removing extended attributes on real files. Results
 * carry either a value or an error, and the tests check that a missing attribute, an empty value
 * and a missing file stay distinguishable. The temporary folder must be on a file system that
 * accepts attributes in the user namespace, or the asserted writes fail.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "tavit/files/ExtendedAttributes.h"

namespace tavit::platform::files {
namespace {

// Gives each test a fresh folder holding one small file, so attributes set by one test cannot
// reach another.
class ExtendedAttributesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavit-xattr-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        file_ = folder_ / "picture.png";
        std::ofstream(file_) << "x";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
    std::filesystem::path file_;
};

TEST_F(ExtendedAttributesTest, KeepsTheExactBytesAndTellsAMissingAttributeFromAFailure) {
    // value() succeeds and holds nullopt: an absent attribute is an answer, not an error.
    EXPECT_EQ(read_extended_attribute(file_, "user.test.tag").value(), std::nullopt);

    // The explicit length of 7 keeps the bytes after the embedded zero, which would otherwise end
    // the string.
    const std::string bytes("W/\"a\0\xff\"", 7);
    ASSERT_TRUE(write_extended_attribute(file_, "user.test.tag", bytes));
    EXPECT_EQ(read_extended_attribute(file_, "user.test.tag").value(), bytes);
    // An attribute set to nothing must read back as an empty string, not as nullopt.
    ASSERT_TRUE(write_extended_attribute(file_, "user.test.tag", ""));
    EXPECT_EQ(read_extended_attribute(file_, "user.test.tag").value(), "");

    const auto absent = read_extended_attribute(folder_ / "absent.png", "user.test.tag");
    ASSERT_FALSE(absent) << "a missing file read as a missing attribute";
    EXPECT_EQ(absent.error().code().value(), ENOENT);
    EXPECT_EQ(absent.error().path1(), folder_ / "absent.png");
    // Worded as the system error it was thrown as.
    const std::string expected =
        std::system_error(ENOENT, std::generic_category(),
                          "getxattr of 'user.test.tag' on '" + (folder_ / "absent.png").string() + "'")
            .what();
    EXPECT_EQ(absent.error().text(), expected);
    const auto written = write_extended_attribute(folder_ / "absent.png", "user.test.tag", "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code().value(), ENOENT);
}

TEST_F(ExtendedAttributesTest, ListsAndRemovesOnlyTheFolderItselfNotWhatItHolds) {
    ASSERT_TRUE(write_extended_attribute(folder_, "user.test.a", "1"));
    ASSERT_TRUE(write_extended_attribute(folder_, "user.test.b", ""));
    // The file carries the same attribute name as its folder, so that the removal below can be
    // shown to leave the file's value "2" alone.
    ASSERT_TRUE(write_extended_attribute(file_, "user.test.a", "2"));
    auto names = list_extended_attributes(folder_).value();
    // Sorted because the order in which names are listed is not something to rely on.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"user.test.a", "user.test.b"}));

    ASSERT_TRUE(remove_extended_attribute(folder_, "user.test.a"));
    EXPECT_EQ(list_extended_attributes(folder_).value(), std::vector<std::string>{"user.test.b"});
    EXPECT_EQ(read_extended_attribute(file_, "user.test.a").value(), "2");
    // Unlike reading, removing an absent attribute is an error, ENODATA.
    const auto removed = remove_extended_attribute(folder_, "user.test.a");
    ASSERT_FALSE(removed) << "removing a missing attribute succeeded";
    EXPECT_EQ(removed.error().code().value(), ENODATA);
    const auto listed = list_extended_attributes(folder_ / "absent");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().code().value(), ENOENT);
    // Asking a failed result for its value throws the error as a system_error.
    EXPECT_THROW(listed.value(), std::system_error);
}

}  // namespace
}  // namespace tavit::platform::files
