/*
 * Exercises file operations on a real file system, where a failure comes back as a FileResult
 * holding the system's error instead of being thrown. Each test gets its own new temporary folder
 * from the fixture, builds files in it with plain standard library calls, runs the operation and
 * then reads the disk again. Most refusals are checked twice in that way: by the error code, and
 * by what was left in place. Steps inside a test build on one another, so their order matters. The
 * manager is one shared object, and the separate folders keep the tests apart.
 */
#include "tavit/files/FileManager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace tavit::platform::files {
namespace {

namespace fs = std::filesystem;

// The system's error of a failed step; none for a step that succeeded.
template <typename T>
std::error_code failureOf(const FileResult<T>& result) {
    // An empty error code has the value 0 and equals no failure, so a step that succeeds
    // unexpectedly fails a comparison with, say, file_exists.
    return result ? std::error_code() : result.error().code();
}

class FileManagerTest : public ::testing::Test {
  protected:
    FileManagerTest() {
        // mkdtemp writes the unique suffix over the X's in the buffer it is given, so the pattern
        // has to be a modifiable string; dir_ keeps its own copy of the result.
        std::string pattern = (fs::temp_directory_path() / "tavit-files-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    ~FileManagerTest() override {
        std::error_code ignored;
        // The overload with an error code reports a failure there, so a failed clean-up does not
        // throw out of the destructor.
        fs::remove_all(dir_, ignored);
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next step. The parent folder must exist already, as a stream creates none.
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    // value() throws on a failure, so a missing file ends the test instead of passing for an empty
    // one.
    std::string read(const fs::path& path) const { return files_.contents(path).value(); }

    FileManager& files_ = FileManager::default_manager();
    fs::path dir_;
};

TEST_F(FileManagerTest, MovesAndCopiesNeverReplaceWhatIsThere) {
    fs::create_directories(dir_ / "a/inner");
    write(dir_ / "a/inner/file", "payload");
    fs::create_directories(dir_ / "b");
    // The target is an empty folder on purpose: a plain POSIX rename of a folder onto an empty one
    // succeeds, so only an exclusive move gives file_exists here.
    EXPECT_EQ(failureOf(files_.move_item(dir_ / "a", dir_ / "b")), std::errc::file_exists);
    EXPECT_EQ(failureOf(files_.copy_item(dir_ / "a", dir_ / "b")), std::errc::file_exists);
    EXPECT_EQ(read(dir_ / "a/inner/file"), "payload");

    // The copy has to come first, since the move takes "a" away; the copy must also leave its
    // source whole for the move to have the nested file.
    ASSERT_TRUE(files_.copy_item(dir_ / "a", dir_ / "c"));
    ASSERT_TRUE(files_.move_item(dir_ / "a", dir_ / "d"));
    EXPECT_FALSE(files_.item_exists(dir_ / "a"));
    EXPECT_EQ(read(dir_ / "c/inner/file"), "payload");
    EXPECT_EQ(read(dir_ / "d/inner/file"), "payload");

    // A link given as the item is copied as what it leads to.
    fs::create_symlink("d/inner/file", dir_ / "link");
    ASSERT_TRUE(files_.copy_item(dir_ / "link", dir_ / "copy"));
    // is_symlink looks at the item itself. Reading alone would not tell the two apart, because a
    // copied link would lead to the same text.
    EXPECT_FALSE(fs::is_symlink(dir_ / "copy"));
    EXPECT_EQ(read(dir_ / "copy"), "payload");
}

// What the reader of each block is given is what the copy holds, over several blocks and a short last one.
TEST_F(FileManagerTest, CopiesThroughAReaderOfEachBlock) {
    // 5 << 19 is 2,621,440 bytes, or 2.5 MiB, and the 3 more make the length uneven. With blocks
    // of 1 MiB that gives 1,048,576 bytes twice and then 524,291, the three blocks expected below.
    // A change of block size may need a new length or count here.
    std::string payload((std::size_t{5} << 19) + 3, '\0');
    // The low byte of i * 131 repeats every 256 bytes; i >> 11 alters it every 2048, so that
    // neighbouring stretches differ and a slip of position within them shows.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>((i * 131) ^ (i >> 11));
    write(dir_ / "source", payload);
    // Set after writing, because the mode takes away the owner's right to write. It is an unusual
    // mode, so a copy made with default permissions would not match it.
    fs::permissions(dir_ / "source", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_symlink("source", dir_ / "link");

    std::string seen;
    std::size_t blocks = 0;
    // The copy is made through the link, so the bytes, the kind of item and the mode checked below
    // must all come from the file it leads to.
    ASSERT_TRUE(files_.copy_file_through(dir_ / "link", dir_ / "copy", [&](std::span<const std::byte> block) {
        seen.append(reinterpret_cast<const char*>(block.data()), block.size());
        ++blocks;
    }));
    EXPECT_EQ(seen, payload);
    EXPECT_EQ(blocks, 3u);
    EXPECT_EQ(read(dir_ / "copy"), payload);
    EXPECT_FALSE(fs::is_symlink(dir_ / "copy"));
    EXPECT_EQ(fs::status(dir_ / "copy").permissions(), fs::perms::owner_read | fs::perms::owner_exec);
}

TEST_F(FileManagerTest, ACopyThroughAReaderThatFailsLeavesNothing) {
    write(dir_ / "source", "payload");
    write(dir_ / "there", "kept");
    const auto ignore = [](std::span<const std::byte>) {};
    // The files are made once and shared by the cases, which run in order. The last case uses
    // "copy" again as its target, so it also depends on the first having left nothing there.
    const struct {
        const char* name;
        const char* from;
        const char* to;
        std::function<void(std::span<const std::byte>)> reader;
        std::errc failure;  // none: the reader's exception passes on
    } cases[] = {
        {"nothing to copy", "missing", "copy", ignore, std::errc::no_such_file_or_directory},
        {"something at the copy's place", "source", "there", ignore, std::errc::file_exists},
        {"the reader throws", "source", "copy",
         [](std::span<const std::byte>) { throw std::runtime_error("reader"); }, std::errc{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The zero value stands for no error code at all: the reader's exception must come out of
        // the call itself, not be turned into a failed result.
        if (c.failure == std::errc{}) {
            EXPECT_THROW((void)files_.copy_file_through(dir_ / c.from, dir_ / c.to, c.reader),
                         std::runtime_error);
        } else {
            EXPECT_EQ(failureOf(files_.copy_file_through(dir_ / c.from, dir_ / c.to, c.reader)), c.failure);
        }
        EXPECT_EQ(read(dir_ / "source"), "payload");
        EXPECT_EQ(read(dir_ / "there"), "kept");
        EXPECT_FALSE(files_.item_exists(dir_ / "copy"));
    }
}

TEST_F(FileManagerTest, LinksNeverReplaceAndReplacesAlwaysDo) {
    write(dir_ / "old", "old");
    write(dir_ / "new", "new");
    EXPECT_EQ(failureOf(files_.link_item(dir_ / "old", dir_ / "new")), std::errc::file_exists);
    // From here "old" and "kept" are two names of one file. Replacing "old" then changes only what
    // that name leads to, so "kept" still reads "old"; a symbolic link would read "new".
    ASSERT_TRUE(files_.link_item(dir_ / "old", dir_ / "kept"));
    ASSERT_TRUE(files_.replace_item(dir_ / "new", dir_ / "old"));
    EXPECT_FALSE(files_.item_exists(dir_ / "new"));
    EXPECT_EQ(read(dir_ / "old"), "new");
    EXPECT_EQ(read(dir_ / "kept"), "old") << "the second name keeps the replaced file";
    // The target does not exist yet: a replacement also works as a plain move. It uses up the name
    // "kept", which is why the next replacement finds no source.
    ASSERT_TRUE(files_.replace_item(dir_ / "kept", dir_ / "placed"));
    EXPECT_EQ(read(dir_ / "placed"), "old");
    EXPECT_EQ(failureOf(files_.replace_item(dir_ / "kept", dir_ / "old")),
              std::errc::no_such_file_or_directory);

    // Both a file and a folder are accepted.
    ASSERT_TRUE(files_.synchronize(dir_ / "placed"));
    ASSERT_TRUE(files_.synchronize(dir_));
    EXPECT_EQ(failureOf(files_.synchronize(dir_ / "missing")), std::errc::no_such_file_or_directory);
}

// Calls the link-based move directly, so it is tested even where the temporary folder's file
// system has an exclusive rename.
TEST_F(FileManagerTest, MoveByLinkForFileSystemsWithoutAnExclusiveRenameNeverReplaces) {
    write(dir_ / "file", "payload");
    write(dir_ / "taken", "kept");
    fs::create_directories(dir_ / "folder/inner");
    write(dir_ / "folder/inner/file", "nested");
    fs::create_directories(dir_ / "empty");
    fs::create_symlink("file", dir_ / "link");

    // Neither a file nor a folder displaces what is there, even an empty folder.
    EXPECT_EQ(failureOf(move_item_by_link(dir_ / "file", dir_ / "taken")), std::errc::file_exists);
    EXPECT_EQ(failureOf(move_item_by_link(dir_ / "folder", dir_ / "empty")), std::errc::file_exists);
    EXPECT_EQ(read(dir_ / "taken"), "kept");
    EXPECT_EQ(read(dir_ / "folder/inner/file"), "nested");
    EXPECT_TRUE(fs::is_empty(dir_ / "empty"));

    // The file goes before the link that names it, so the link leads nowhere by the time it is
    // moved. The move must therefore handle the link itself and not its target.
    ASSERT_TRUE(move_item_by_link(dir_ / "file", dir_ / "moved"));
    ASSERT_TRUE(move_item_by_link(dir_ / "folder", dir_ / "moved-folder"));
    ASSERT_TRUE(move_item_by_link(dir_ / "link", dir_ / "moved-link"));
    EXPECT_FALSE(files_.item_exists(dir_ / "file"));
    EXPECT_FALSE(files_.item_exists(dir_ / "folder"));
    EXPECT_EQ(read(dir_ / "moved"), "payload");
    EXPECT_EQ(read(dir_ / "moved-folder/inner/file"), "nested");
    EXPECT_TRUE(fs::is_symlink(dir_ / "moved-link"));
    // The stored target is still the relative text "file", although nothing has that name any
    // more.
    EXPECT_EQ(fs::read_symlink(dir_ / "moved-link"), "file");
    EXPECT_EQ(failureOf(move_item_by_link(dir_ / "missing", dir_ / "elsewhere")),
              std::errc::no_such_file_or_directory);
    // A failed move must not leave a placeholder at the target.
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
    // A rename cannot cross file systems, so there the move has to carry the tree over, nested
    // folder included, and then remove the source.
    ASSERT_TRUE(files_.move_item(other / "payload", dir_ / "payload"));
    EXPECT_EQ(read(dir_ / "payload/sub/file"), "moved");
    EXPECT_FALSE(fs::exists(other / "payload"));
    // This folder lies outside dir_, so the fixture's clean-up does not reach it.
    fs::remove_all(other);
}

TEST_F(FileManagerTest, WritesAtomicallyAndRemovesQuietly) {
    ASSERT_TRUE(files_.write_atomically(dir_ / "file", "first"));
    ASSERT_TRUE(files_.write_atomically(dir_ / "file", "second"));
    EXPECT_EQ(read(dir_ / "file"), "second");
    // One entry after two writes means that no temporary file stayed beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    EXPECT_EQ(failureOf(files_.write_atomically(dir_ / "missing/file", "x")),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(failureOf(files_.contents(dir_ / "missing/file")), std::errc::no_such_file_or_directory);

    EXPECT_EQ(failureOf(files_.remove_item(dir_ / "missing")), std::errc::no_such_file_or_directory);
    remove_item_ignoring_errors(dir_ / "missing", files_);
    remove_item_ignoring_errors(dir_ / "file", files_);
    EXPECT_FALSE(files_.item_exists(dir_ / "file"));
}

TEST_F(FileManagerTest, TrashedItemsKeepTheirOriginalPlaceAndNeverReplaceOneAnother) {
    const fs::path trash = dir_ / "Trash";
    fs::create_directories(dir_ / "My Apps/Tavit.app/Contents");
    write(dir_ / "My Apps/Tavit.app/Contents/Info.plist", "first");

    // The trash folder does not exist yet; the call has to create it with its "files" and "info"
    // folders.
    const fs::path first = trash_item_into(dir_ / "My Apps/Tavit.app", trash, files_).value();
    EXPECT_EQ(first, trash / "files/Tavit.app");
    EXPECT_FALSE(files_.item_exists(dir_ / "My Apps/Tavit.app"));
    EXPECT_EQ(read(first / "Contents/Info.plist"), "first");
    const std::string info = read(trash / "info/Tavit.app.trashinfo");
    // rfind from position 0 can match only at the start, so this tests a prefix and leaves out the
    // date, which varies. The space in "My Apps" is written as %20 while the slashes stay.
    EXPECT_EQ(
        info.rfind("[Trash Info]\nPath=" + (dir_ / "My%20Apps/Tavit.app").string() + "\nDeletionDate=", 0),
        0u)
        << info;

    // A second item of the same name gets the next free name; the first stays as it was.
    fs::create_directories(dir_ / "My Apps/Tavit.app");
    EXPECT_EQ(trash_item_into(dir_ / "My Apps/Tavit.app", trash, files_).value(),
              trash / "files/Tavit.app.2");
    // The information file takes the same numbered name as the item, which keeps the two paired.
    EXPECT_TRUE(files_.item_exists(trash / "info/Tavit.app.2.trashinfo"));
    EXPECT_EQ(read(first / "Contents/Info.plist"), "first");

    // Nothing to trash: a failure that leaves no information behind.
    EXPECT_EQ(failureOf(trash_item_into(dir_ / "missing", trash, files_)),
              std::errc::no_such_file_or_directory);
    EXPECT_FALSE(files_.item_exists(trash / "info/missing.trashinfo"));
}

TEST_F(FileManagerTest, AFailureCarriesTheSystemsErrorAndPathsInTheWordsOfTheThrownError) {
    write(dir_ / "taken", "kept");
    write(dir_ / "file", "payload");
    // The operations run while this table is being built, in its order; the loop only examines
    // their stored results.
    const struct {
        const char* name;
        FileResult<void> result;
        const char* operation;
        fs::path path1;
        fs::path path2;
        std::errc code;
    } cases[] = {
        {"an exclusive move", files_.move_item(dir_ / "file", dir_ / "taken"), "cannot move the item",
         dir_ / "file", dir_ / "taken", std::errc::file_exists},
        {"a removal",
         files_.remove_item(dir_ / "missing"),
         "cannot remove the item",
         dir_ / "missing",
         {},
         std::errc::no_such_file_or_directory},
        {"a write",
         files_.write_atomically(dir_ / "missing/file", "x"),
         "cannot write the file",
         dir_ / "missing/file",
         {},
         std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.result);
        const FileError& error = c.result.error();
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.path1(), c.path1);
        EXPECT_EQ(error.path2(), c.path2);
        const std::error_code code = std::make_error_code(c.code);
        // The wording of what() belongs to the standard library, so the expected text is built by
        // the same library instead of being spelled out. An empty path2 selects the constructor
        // for one path, since the one for two may word its text differently.
        const fs::filesystem_error thrown = c.path2.empty()
                                                ? fs::filesystem_error(c.operation, c.path1, code)
                                                : fs::filesystem_error(c.operation, c.path1, c.path2, code);
        EXPECT_EQ(error.text(), thrown.what());
    }

    // A failure of the standard library's own steps comes back unchanged, and value() throws it.
    const FileResult<void> copied = files_.copy_item(dir_ / "missing", dir_ / "copy");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().code(), std::errc::no_such_file_or_directory);
    // The exception is caught by hand because its text and path are compared too, which
    // EXPECT_THROW does not allow.
    try {
        copied.value();
        ADD_FAILURE() << "value() of a failure returned";
    } catch (const fs::filesystem_error& thrown) {
        EXPECT_EQ(copied.error().text(), thrown.what());
        EXPECT_EQ(thrown.path1(), dir_ / "missing");
    }
}

}  // namespace
}  // namespace tavit::platform::files
