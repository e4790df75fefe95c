#include "tavit/zip/ZipArchive.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavit::platform::zip {
namespace {

namespace fs = std::filesystem;

class ZipArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zip-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // An archive made with libzip directly; entries stored uncompressed so that tests can find their bytes.
    fs::path write(const std::vector<std::pair<std::string, std::string>>& entries) {
        const fs::path path = dir_ / "archive.zip";
        int code = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        EXPECT_NE(archive, nullptr);
        for (const auto& [name, data] : entries) {
            zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
            const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            EXPECT_GE(index, 0);
            EXPECT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0),
                      0);
        }
        EXPECT_EQ(zip_close(archive), 0);
        return path;
    }

    static std::string bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void overwrite(const fs::path& path, const std::string& data) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    }

    static ZipResult<std::vector<std::string>> blocks(const ZipArchive& archive, const std::string& name,
                                                      std::size_t size) {
        std::vector<std::string> result;
        ZipResult<void> extracted = archive.extract(name, size, [&](std::span<const std::byte> block) {
            result.emplace_back(reinterpret_cast<const char*>(block.data()), block.size());
        });
        if (!extracted)
            return platform::fail(std::move(extracted).error());
        return result;
    }
    // The failure's code; 0 for a success.
    template <typename T>
    static int code(const ZipResult<T>& result) {
        return result ? 0 : result.error().code();
    }
    static ZipArchive opened(const fs::path& path) { return ZipArchive::open_for_reading(path).value(); }

    // Every entry's name and compression method, in the archive's order.
    static std::vector<std::pair<std::string, int>> listing(const fs::path& path) {
        int code = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
        EXPECT_NE(archive, nullptr);
        std::vector<std::pair<std::string, int>> result;
        for (zip_int64_t i = 0; archive != nullptr && i < zip_get_num_entries(archive, 0); ++i) {
            zip_stat_t stat;
            zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
            result.emplace_back(stat.name, stat.comp_method);
        }
        if (archive != nullptr)
            zip_discard(archive);
        return result;
    }
    static std::string entry(const fs::path& path, const std::string& name) {
        std::string data;
        const std::vector<std::string> read = blocks(opened(path), name, 4096).value();
        for (const std::string& block : read)
            data += block;
        return data;
    }

    fs::path dir_;
};

TEST_F(ZipArchiveTest, FindsEntriesByExactNameAndDeliversThemInBlocks) {
    const std::string large(40000, 'x');
    const auto archive = opened(write({{"docProps/app.xml", large}, {"empty", ""}}));

    EXPECT_TRUE(archive.contains("docProps/app.xml"));
    EXPECT_FALSE(archive.contains("docprops/app.xml"));
    EXPECT_FALSE(archive.contains("app.xml"));

    const auto parts = blocks(archive, "docProps/app.xml", 16384).value();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].size(), 16384u);
    EXPECT_EQ(parts[2].size(), 40000u - 2 * 16384u);
    EXPECT_EQ(parts[0] + parts[1] + parts[2], large);
    EXPECT_TRUE(blocks(archive, "empty", 16384).value().empty());
    EXPECT_EQ(code(blocks(archive, "missing", 16384)), ZIP_ER_NOENT);
}

TEST_F(ZipArchiveTest, DamagedDataFailsWithACrcMismatchAfterItsBlocks) {
    const fs::path path = write({{"data.txt", "The quick brown fox"}});
    std::string raw = bytes(path);
    raw[raw.find("quick")] = 'Q';
    overwrite(path, raw);

    const auto archive = opened(path);
    std::string seen;
    const ZipResult<void> extracted =
        archive.extract("data.txt", 16384, [&](std::span<const std::byte> block) {
            seen.append(reinterpret_cast<const char*>(block.data()), block.size());
        });
    ASSERT_FALSE(extracted) << "a damaged entry was extracted without error";
    EXPECT_EQ(extracted.error().code(), ZIP_ER_CRC);
    EXPECT_EQ(extracted.error().text(), "CRC error");
    EXPECT_EQ(seen, "The Quick brown fox");
}

TEST_F(ZipArchiveTest, OpeningFailsForWhatIsNoArchive) {
    const fs::path text = dir_ / "plain.txt";
    overwrite(text, "not an archive at all");
    for (const fs::path& path : {text, dir_ / "missing.zip"}) {
        const ZipResult<ZipArchive> archive = ZipArchive::open_for_reading(path);
        EXPECT_NE(code(archive), 0) << path;
        EXPECT_THROW(archive.value(), std::runtime_error) << path;
    }
}

using Kind = ZipEntry::Kind;

TEST_F(ZipArchiveTest, UnpacksWrittenFilesFoldersAndInnerLinks) {
    const fs::path path = dir_ / "written.zip";
    ASSERT_TRUE(write_archive(path, {{"manifest.json", "{}", Kind::file},
                                     {"Contents/", "", Kind::directory},
                                     {"Contents/lib/a.bin", std::string(70000, 'a'), Kind::file},
                                     {"./Contents/current", "lib/a.bin", Kind::symbolic_link},
                                     {"top", "Contents/lib", Kind::symbolic_link}}));
    const fs::path out = dir_ / "out" / "extracted";
    ASSERT_TRUE(opened(path).unpack(out));

    EXPECT_EQ(bytes(out / "manifest.json"), "{}");
    EXPECT_EQ(bytes(out / "Contents/lib/a.bin"), std::string(70000, 'a'));
    EXPECT_TRUE(fs::is_symlink(out / "Contents/current"));
    EXPECT_EQ(fs::read_symlink(out / "Contents/current"), "lib/a.bin");
    EXPECT_EQ(bytes(out / "top/a.bin"), std::string(70000, 'a'));
}

TEST_F(ZipArchiveTest, UnpackingRefusesEntriesThatLeaveTheDestination) {
    const struct {
        std::vector<ZipEntry> entries;
        const char* why;
    } cases[] = {
        {{{"../evil", "x"}}, "a parent path"},
        {{{"a/../../evil", "x"}}, "a path that climbs out after a folder"},
        {{{"/tmp/evil", "x"}}, "an absolute path"},
        {{{"link", "../outside", Kind::symbolic_link}}, "a link to the parent"},
        {{{"link", "/etc/passwd", Kind::symbolic_link}}, "a link to an absolute path"},
        {{{"a/link", "../../outside", Kind::symbolic_link}}, "a nested link that climbs out"},
        {{{"here", ".", Kind::symbolic_link}, {"escape", "here/..", Kind::symbolic_link}},
         "a link that leaves through another link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path path = dir_ / "unsafe.zip";
        ASSERT_TRUE(write_archive(path, c.entries));
        const fs::path out = dir_ / "box" / "extracted";
        EXPECT_EQ(code(opened(path).unpack(out)), ZipError::kUnsafeEntry);
        EXPECT_FALSE(fs::exists(dir_ / "evil"));
        EXPECT_FALSE(fs::exists(dir_ / "box" / "evil"));
        fs::remove_all(dir_ / "box");
    }
}

TEST_F(ZipArchiveTest, UnpackingRefusesMoreEntriesOrBytesThanItsLimitsBeforeWritingAnything) {
    std::vector<ZipEntry> many;
    for (int i = 0; i < 11; ++i)
        many.push_back({"entry-" + std::to_string(i), "x"});
    // 16 MiB of zeros deflate to a few kilobytes.
    const std::vector<ZipEntry> bomb = {{"small", "x"}, {"zeros", std::string(16 * 1024 * 1024, '\0')}};
    const struct {
        std::vector<ZipEntry> entries;
        UnpackLimits limits;
        const char* why;
    } cases[] = {
        {many, {10, 1024}, "one entry too many"},
        {bomb, {10, 1024 * 1024}, "far more bytes than allowed"},
        {{{"a", std::string(600, 'a')}, {"b", std::string(600, 'b')}}, {10, 1000}, "more bytes in all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path path = dir_ / "large.zip";
        ASSERT_TRUE(write_archive(path, c.entries));
        const fs::path out = dir_ / "out";
        EXPECT_EQ(code(opened(path).unpack(out, c.limits)), ZipError::kTooLarge);
        EXPECT_FALSE(fs::exists(out));
    }
    // At the limits exactly, all is unpacked.
    ASSERT_TRUE(
        write_archive(dir_ / "fits.zip", {{"a", std::string(500, 'a')}, {"b", std::string(500, 'b')}}));
    ASSERT_TRUE(opened(dir_ / "fits.zip").unpack(dir_ / "fits", {2, 1000}));
    EXPECT_EQ(bytes(dir_ / "fits" / "b"), std::string(500, 'b'));
}

TEST_F(ZipArchiveTest, UnpackingNeverWritesThroughALink) {
    // A link that stays inside, then entries that would write through it: into the linked folder, or over
    // the link itself.
    const struct {
        std::vector<ZipEntry> entries;
        const char* why;
    } cases[] = {
        {{{"real/", "", Kind::directory}, {"alias", "real", Kind::symbolic_link}, {"alias/file", "x"}},
         "a file below a linked folder"},
        {{{"target", "old"}, {"alias", "target", Kind::symbolic_link}, {"./alias", "new"}},
         "a file over a link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path path = dir_ / "links.zip";
        ASSERT_TRUE(write_archive(path, c.entries));
        const fs::path out = dir_ / "box";
        EXPECT_EQ(code(opened(path).unpack(out)), ZipError::kFileSystem);
        EXPECT_FALSE(fs::exists(out / "real" / "file"));
        if (fs::exists(out / "target")) {
            EXPECT_EQ(bytes(out / "target"), "old");
        }
        fs::remove_all(out);
    }
}

TEST_F(ZipArchiveTest, UnpackingStopsAtADamagedEntry) {
    const fs::path path = write({{"good.txt", "fine"}, {"data.txt", "The quick brown fox"}});
    std::string raw = bytes(path);
    raw[raw.find("quick")] = 'Q';
    overwrite(path, raw);
    EXPECT_EQ(code(opened(path).unpack(dir_ / "out")), ZIP_ER_CRC);
}

TEST_F(ZipArchiveTest, MakesAnArchiveOfAFolderAtPathsBelowIt) {
    const fs::path root = dir_ / "TFM";
    fs::create_directories(root / "app" / "old");
    overwrite(root / "app" / "app.log", std::string(40000, 'a'));
    overwrite(root / "app" / "old" / "2026-12-01.log", "older");
    overwrite(root / "top.txt", "top");
    fs::create_symlink("/etc/passwd", root / "app" / "link");

    const fs::path path = dir_ / "logs.zip";
    ASSERT_TRUE(create_archive_from_folder(path, root));

    const std::vector<std::pair<std::string, int>> expected = {{"app/", ZIP_CM_STORE},
                                                               {"app/app.log", ZIP_CM_DEFLATE},
                                                               {"app/old/", ZIP_CM_STORE},
                                                               {"app/old/2026-12-01.log", ZIP_CM_DEFLATE},
                                                               {"top.txt", ZIP_CM_DEFLATE}};
    EXPECT_EQ(listing(path), expected);
    EXPECT_EQ(entry(path, "app/app.log"), std::string(40000, 'a'));
    EXPECT_EQ(entry(path, "app/old/2026-12-01.log"), "older");
}

TEST_F(ZipArchiveTest, MakingAnArchiveNeverReplacesAnItemAndNeedsItsFolder) {
    const fs::path root = dir_ / "TFM";
    fs::create_directories(root);
    overwrite(root / "a.log", "a");
    const fs::path existing = dir_ / "existing.zip";
    overwrite(existing, "mine");
    EXPECT_EQ(code(create_archive_from_folder(existing, root)), ZIP_ER_EXISTS);
    EXPECT_EQ(bytes(existing), "mine");

    const ZipResult<void> missing = create_archive_from_folder(dir_ / "new.zip", dir_ / "missing");
    ASSERT_EQ(code(missing), ZipError::kFileSystem);
    EXPECT_EQ(missing.error().system(), std::errc::no_such_file_or_directory);
    EXPECT_NE(missing.error().text().find((dir_ / "missing").string()), std::string::npos)
        << missing.error().text();
    EXPECT_FALSE(fs::exists(dir_ / "new.zip"));
}

TEST_F(ZipArchiveTest, UpdaterAddsFilesReadAtOnceAndWritesOnlyOnCommit) {
    const fs::path path = write({{"app/app.log", "app"}});
    overwrite(dir_ / "one.log", "first");
    overwrite(dir_ / "two.log", "second");

    {
        ZipUpdater dropped = ZipUpdater::open(path).value();
        ASSERT_TRUE(dropped.add_file("powerpoint-addin/one.log", dir_ / "one.log"));
    }
    EXPECT_FALSE(opened(path).contains("powerpoint-addin/one.log"));

    ZipUpdater updater = ZipUpdater::open(path).value();
    ASSERT_TRUE(updater.add_file("powerpoint-addin/one.log", dir_ / "one.log", 2));
    const ZipResult<void> gone = updater.add_file("powerpoint-addin/gone.log", dir_ / "gone.log");
    ASSERT_EQ(code(gone), ZipError::kFileSystem);
    EXPECT_EQ(gone.error().system(), std::errc::no_such_file_or_directory);
    const ZipResult<void> folder = updater.add_file("powerpoint-addin/dir", dir_);
    ASSERT_EQ(code(folder), ZipError::kFileSystem);
    EXPECT_EQ(folder.error().system(), std::errc::invalid_argument);
    // Read at once: what happens to the file afterwards no longer matters.
    overwrite(dir_ / "two.log", "second");
    ASSERT_TRUE(updater.add_file("powerpoint-addin/two.log", dir_ / "two.log"));
    fs::remove(dir_ / "two.log");
    ASSERT_TRUE(updater.commit());

    const std::vector<std::pair<std::string, int>> expected = {{"app/app.log", ZIP_CM_STORE},
                                                               {"powerpoint-addin/one.log", ZIP_CM_DEFLATE},
                                                               {"powerpoint-addin/two.log", ZIP_CM_DEFLATE}};
    EXPECT_EQ(listing(path), expected);
    EXPECT_EQ(entry(path, "powerpoint-addin/one.log"), "first");
    EXPECT_EQ(entry(path, "powerpoint-addin/two.log"), "second");
    EXPECT_EQ(entry(path, "app/app.log"), "app");

    overwrite(dir_ / "plain.txt", "not an archive");
    EXPECT_NE(code(ZipUpdater::open(dir_ / "plain.txt")), 0);
    EXPECT_NE(code(ZipUpdater::open(dir_ / "missing.zip")), 0);
}

}  // namespace
}  // namespace tavit::platform::zip
