#include "tavit/files/RegularFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

namespace tavit::platform::files {
namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
  protected:
    RegularFileTest() {
        std::string pattern = (fs::temp_directory_path() / "tavit-regular-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        std::ofstream(dir_ / "file") << "twelve bytes";
    }
    ~RegularFileTest() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path dir_;
};

TEST_F(RegularFileTest, OnlyARegularFileWithinTheBoundIsRead) {
    EXPECT_EQ(regular_file_contents(dir_ / "file", 12).value(), "twelve bytes");
    EXPECT_EQ(item_kind(dir_ / "file"), ItemKind::regular_file);
    EXPECT_EQ(item_kind(dir_), ItemKind::directory);
    EXPECT_EQ(item_kind(dir_ / "nothing"), ItemKind::none);

    fs::create_symlink(dir_ / "file", dir_ / "link");
    // No writer ever opens it: a read that waited for one would never end.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    const struct {
        fs::path path;
        std::size_t bound;
        std::errc error;
        ItemKind kind;
    } refused[] = {
        {dir_ / "file", 11, std::errc::file_too_large, ItemKind::regular_file},
        {dir_ / "link", 100, std::errc::too_many_symbolic_link_levels, ItemKind::other},
        {dir_ / "fifo", 100, std::errc::invalid_argument, ItemKind::other},
        {"/dev/null", 100, std::errc::invalid_argument, ItemKind::other},
        {dir_, 100, std::errc::invalid_argument, ItemKind::directory},
        {dir_ / "nothing", 100, std::errc::no_such_file_or_directory, ItemKind::none},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path.string());
        const FileResult<std::string> read = regular_file_contents(c.path, c.bound);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code(), std::make_error_code(c.error));
        EXPECT_EQ(item_kind(c.path), c.kind);
    }
}

}  // namespace
}  // namespace tavit::platform::files
