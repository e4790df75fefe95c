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
    EXPECT_EQ(read_extended_attribute(file_, "user.test.tag"), std::nullopt);

    const std::string bytes("W/\"a\0\xff\"", 7);
    write_extended_attribute(file_, "user.test.tag", bytes);
    EXPECT_EQ(read_extended_attribute(file_, "user.test.tag"), bytes);
    write_extended_attribute(file_, "user.test.tag", "");
    EXPECT_EQ(read_extended_attribute(file_, "user.test.tag"), "");

    try {
        read_extended_attribute(folder_ / "absent.png", "user.test.tag");
        ADD_FAILURE() << "a missing file read as a missing attribute";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    EXPECT_THROW(write_extended_attribute(folder_ / "absent.png", "user.test.tag", "x"), std::system_error);
}

TEST_F(ExtendedAttributesTest, ListsAndRemovesOnlyTheFolderItselfNotWhatItHolds) {
    write_extended_attribute(folder_, "user.test.a", "1");
    write_extended_attribute(folder_, "user.test.b", "");
    write_extended_attribute(file_, "user.test.a", "2");
    auto names = list_extended_attributes(folder_);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"user.test.a", "user.test.b"}));

    remove_extended_attribute(folder_, "user.test.a");
    EXPECT_EQ(list_extended_attributes(folder_), std::vector<std::string>{"user.test.b"});
    EXPECT_EQ(read_extended_attribute(file_, "user.test.a"), "2");
    try {
        remove_extended_attribute(folder_, "user.test.a");
        ADD_FAILURE() << "removing a missing attribute succeeded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENODATA);
    }
    EXPECT_THROW(list_extended_attributes(folder_ / "absent"), std::system_error);
}

}  // namespace
}  // namespace tavit::platform::files
