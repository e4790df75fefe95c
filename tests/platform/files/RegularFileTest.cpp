#include "tavit/files/RegularFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <string>

#include "tavit/testing/Wait.h"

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

// What the hook puts at the path between the look at it and its opening.
enum class Swap { link, fifo };
Swap g_swap = Swap::link;

void swapIn(const fs::path& path) {
    fs::remove(path);
    if (g_swap == Swap::link)
        fs::create_symlink(path.parent_path() / "target", path);
    else
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

// A regular file when looked at, something else by the time it is opened: a link is not followed to what
// it names, and a FIFO with no writer is neither waited on nor read.
TEST_F(RegularFileTest, WhatTakesTheNameAfterTheLookAtItIsNeverFollowedOrWaitedOn) {
    std::ofstream(dir_ / "target") << "bytes a link leads to";
    const struct {
        const char* name;
        Swap swap;
        std::errc error;
    } cases[] = {
        {"a link to a regular file", Swap::link, std::errc::too_many_symbolic_link_levels},
        {"a FIFO", Swap::fifo, std::errc::invalid_argument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / "swapped";
        fs::remove(path);
        std::ofstream(path) << "a regular file";
        g_swap = c.swap;
        set_before_open_hook_for_testing(&swapIn);
        auto reading = std::async(std::launch::async, [&] { return regular_file_contents(path, 100); });
        const bool ended = reading.wait_for(tavit::testing::kWaitLimit) == std::future_status::ready;
        set_before_open_hook_for_testing(nullptr);
        if (!ended) {
            // Released by a writer, so that the test can end.
            const int writer = ::open(path.c_str(), O_WRONLY);
            ::close(writer);
            ADD_FAILURE() << "the read waited for a writer";
        }
        const FileResult<std::string> read = reading.get();
        ASSERT_FALSE(read) << *read;
        EXPECT_EQ(read.error().code(), std::make_error_code(c.error));
    }
}

}  // namespace
}  // namespace tavit::platform::files
