#include "tavit/files/FileManager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace tavit::platform::files {
namespace {

namespace fs = std::filesystem;

class FileManagerTest : public ::testing::Test {
  protected:
    FileManagerTest() {
        std::string pattern = (fs::temp_directory_path() / "tavit-files-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    ~FileManagerTest() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    FileManager& files_ = FileManager::default_manager();
    fs::path dir_;
};

TEST_F(FileManagerTest, MovesAndCopiesNeverReplaceWhatIsThere) {
    fs::create_directories(dir_ / "a/inner");
    write(dir_ / "a/inner/file", "payload");
    fs::create_directories(dir_ / "b");
    EXPECT_THROW(files_.move_item(dir_ / "a", dir_ / "b"), fs::filesystem_error);
    EXPECT_THROW(files_.copy_item(dir_ / "a", dir_ / "b"), fs::filesystem_error);
    EXPECT_EQ(files_.contents(dir_ / "a/inner/file"), "payload");

    files_.copy_item(dir_ / "a", dir_ / "c");
    files_.move_item(dir_ / "a", dir_ / "d");
    EXPECT_FALSE(files_.item_exists(dir_ / "a"));
    EXPECT_EQ(files_.contents(dir_ / "c/inner/file"), "payload");
    EXPECT_EQ(files_.contents(dir_ / "d/inner/file"), "payload");

    // A link given as the item is copied as what it leads to.
    fs::create_symlink("d/inner/file", dir_ / "link");
    files_.copy_item(dir_ / "link", dir_ / "copy");
    EXPECT_FALSE(fs::is_symlink(dir_ / "copy"));
    EXPECT_EQ(files_.contents(dir_ / "copy"), "payload");
}

// What the reader of each block is given is what the copy holds, over several blocks and a short last one.
TEST_F(FileManagerTest, CopiesThroughAReaderOfEachBlock) {
    std::string payload((std::size_t{5} << 19) + 3, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>((i * 131) ^ (i >> 11));
    write(dir_ / "source", payload);
    fs::permissions(dir_ / "source", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_symlink("source", dir_ / "link");

    std::string seen;
    std::size_t blocks = 0;
    files_.copy_file_through(dir_ / "link", dir_ / "copy", [&](std::span<const std::byte> block) {
        seen.append(reinterpret_cast<const char*>(block.data()), block.size());
        ++blocks;
    });
    EXPECT_EQ(seen, payload);
    EXPECT_EQ(blocks, 3u);
    EXPECT_EQ(files_.contents(dir_ / "copy"), payload);
    EXPECT_FALSE(fs::is_symlink(dir_ / "copy"));
    EXPECT_EQ(fs::status(dir_ / "copy").permissions(), fs::perms::owner_read | fs::perms::owner_exec);
}

TEST_F(FileManagerTest, ACopyThroughAReaderThatFailsLeavesNothing) {
    write(dir_ / "source", "payload");
    write(dir_ / "there", "kept");
    const auto ignore = [](std::span<const std::byte>) {};
    const struct {
        const char* name;
        const char* from;
        const char* to;
        std::function<void(std::span<const std::byte>)> read;
    } cases[] = {
        {"nothing to copy", "missing", "copy", ignore},
        {"something at the copy's place", "source", "there", ignore},
        {"the reader throws", "source", "copy",
         [](std::span<const std::byte>) { throw std::runtime_error("reader"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_ANY_THROW(files_.copy_file_through(dir_ / c.from, dir_ / c.to, c.read));
        EXPECT_EQ(files_.contents(dir_ / "source"), "payload");
        EXPECT_EQ(files_.contents(dir_ / "there"), "kept");
        EXPECT_FALSE(files_.item_exists(dir_ / "copy"));
    }
}

TEST_F(FileManagerTest, LinksNeverReplaceAndReplacesAlwaysDo) {
    write(dir_ / "old", "old");
    write(dir_ / "new", "new");
    EXPECT_THROW(files_.link_item(dir_ / "old", dir_ / "new"), fs::filesystem_error);
    files_.link_item(dir_ / "old", dir_ / "kept");
    files_.replace_item(dir_ / "new", dir_ / "old");
    EXPECT_FALSE(files_.item_exists(dir_ / "new"));
    EXPECT_EQ(files_.contents(dir_ / "old"), "new");
    EXPECT_EQ(files_.contents(dir_ / "kept"), "old") << "the second name keeps the replaced file";
    files_.replace_item(dir_ / "kept", dir_ / "placed");
    EXPECT_EQ(files_.contents(dir_ / "placed"), "old");
    EXPECT_THROW(files_.replace_item(dir_ / "kept", dir_ / "old"), fs::filesystem_error);

    files_.synchronize(dir_ / "placed");
    files_.synchronize(dir_);
    EXPECT_THROW(files_.synchronize(dir_ / "missing"), fs::filesystem_error);
}

TEST_F(FileManagerTest, MoveByLinkForFileSystemsWithoutAnExclusiveRenameNeverReplaces) {
    write(dir_ / "file", "payload");
    write(dir_ / "taken", "kept");
    fs::create_directories(dir_ / "folder/inner");
    write(dir_ / "folder/inner/file", "nested");
    fs::create_directories(dir_ / "empty");
    fs::create_symlink("file", dir_ / "link");

    // Neither a file nor a folder displaces what is there, even an empty folder.
    EXPECT_THROW(move_item_by_link(dir_ / "file", dir_ / "taken"), fs::filesystem_error);
    EXPECT_THROW(move_item_by_link(dir_ / "folder", dir_ / "empty"), fs::filesystem_error);
    EXPECT_EQ(files_.contents(dir_ / "taken"), "kept");
    EXPECT_EQ(files_.contents(dir_ / "folder/inner/file"), "nested");
    EXPECT_TRUE(fs::is_empty(dir_ / "empty"));

    move_item_by_link(dir_ / "file", dir_ / "moved");
    move_item_by_link(dir_ / "folder", dir_ / "moved-folder");
    move_item_by_link(dir_ / "link", dir_ / "moved-link");
    EXPECT_FALSE(files_.item_exists(dir_ / "file"));
    EXPECT_FALSE(files_.item_exists(dir_ / "folder"));
    EXPECT_EQ(files_.contents(dir_ / "moved"), "payload");
    EXPECT_EQ(files_.contents(dir_ / "moved-folder/inner/file"), "nested");
    EXPECT_TRUE(fs::is_symlink(dir_ / "moved-link"));
    EXPECT_EQ(fs::read_symlink(dir_ / "moved-link"), "file");
    EXPECT_THROW(move_item_by_link(dir_ / "missing", dir_ / "elsewhere"), fs::filesystem_error);
    EXPECT_FALSE(files_.item_exists(dir_ / "elsewhere"));
}

TEST_F(FileManagerTest, MovesAcrossFileSystemsWhole) {
    // /dev/shm is a file system of its own on most machines; where it is not, this is a plain rename.
    const fs::path other = fs::path("/dev/shm") / dir_.filename();
    std::error_code error;
    if (!fs::create_directory(other, error))
        GTEST_SKIP() << "no /dev/shm";
    fs::create_directories(other / "payload/sub");
    write(other / "payload/sub/file", "moved");
    files_.move_item(other / "payload", dir_ / "payload");
    EXPECT_EQ(files_.contents(dir_ / "payload/sub/file"), "moved");
    EXPECT_FALSE(fs::exists(other / "payload"));
    fs::remove_all(other);
}

TEST_F(FileManagerTest, WritesAtomicallyAndRemovesQuietly) {
    files_.write_atomically(dir_ / "file", "first");
    files_.write_atomically(dir_ / "file", "second");
    EXPECT_EQ(files_.contents(dir_ / "file"), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    EXPECT_THROW(files_.write_atomically(dir_ / "missing/file", "x"), fs::filesystem_error);
    EXPECT_THROW(files_.contents(dir_ / "missing/file"), fs::filesystem_error);

    EXPECT_THROW(files_.remove_item(dir_ / "missing"), fs::filesystem_error);
    remove_item_ignoring_errors(dir_ / "missing", files_);
    remove_item_ignoring_errors(dir_ / "file", files_);
    EXPECT_FALSE(files_.item_exists(dir_ / "file"));
}

TEST_F(FileManagerTest, TrashedItemsKeepTheirOriginalPlaceAndNeverReplaceOneAnother) {
    const fs::path trash = dir_ / "Trash";
    fs::create_directories(dir_ / "My Apps/Tavit.app/Contents");
    write(dir_ / "My Apps/Tavit.app/Contents/Info.plist", "first");

    const fs::path first = trash_item_into(dir_ / "My Apps/Tavit.app", trash, files_);
    EXPECT_EQ(first, trash / "files/Tavit.app");
    EXPECT_FALSE(files_.item_exists(dir_ / "My Apps/Tavit.app"));
    EXPECT_EQ(files_.contents(first / "Contents/Info.plist"), "first");
    const std::string info = files_.contents(trash / "info/Tavit.app.trashinfo");
    EXPECT_EQ(
        info.rfind("[Trash Info]\nPath=" + (dir_ / "My%20Apps/Tavit.app").string() + "\nDeletionDate=", 0),
        0u)
        << info;

    // A second item of the same name gets the next free name; the first stays as it was.
    fs::create_directories(dir_ / "My Apps/Tavit.app");
    EXPECT_EQ(trash_item_into(dir_ / "My Apps/Tavit.app", trash, files_), trash / "files/Tavit.app.2");
    EXPECT_TRUE(files_.item_exists(trash / "info/Tavit.app.2.trashinfo"));
    EXPECT_EQ(files_.contents(first / "Contents/Info.plist"), "first");

    // Nothing to trash: a failure that leaves no information behind.
    EXPECT_THROW(trash_item_into(dir_ / "missing", trash, files_), fs::filesystem_error);
    EXPECT_FALSE(files_.item_exists(trash / "info/missing.trashinfo"));
}

}  // namespace
}  // namespace tavit::platform::files
