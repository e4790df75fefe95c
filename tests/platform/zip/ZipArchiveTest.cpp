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

    static std::vector<std::string> blocks(const ZipArchive& archive, const std::string& name,
                                           std::size_t size) {
        std::vector<std::string> result;
        archive.extract(name, size, [&](std::span<const std::byte> block) {
            result.emplace_back(reinterpret_cast<const char*>(block.data()), block.size());
        });
        return result;
    }

    fs::path dir_;
};

TEST_F(ZipArchiveTest, FindsEntriesByExactNameAndDeliversThemInBlocks) {
    const std::string large(40000, 'x');
    const auto archive = ZipArchive::open_for_reading(write({{"docProps/app.xml", large}, {"empty", ""}}));

    EXPECT_TRUE(archive.contains("docProps/app.xml"));
    EXPECT_FALSE(archive.contains("docprops/app.xml"));
    EXPECT_FALSE(archive.contains("app.xml"));

    const auto parts = blocks(archive, "docProps/app.xml", 16384);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].size(), 16384u);
    EXPECT_EQ(parts[2].size(), 40000u - 2 * 16384u);
    EXPECT_EQ(parts[0] + parts[1] + parts[2], large);
    EXPECT_TRUE(blocks(archive, "empty", 16384).empty());
    try {
        blocks(archive, "missing", 16384);
        FAIL() << "a missing entry was extracted";
    } catch (const ZipError& error) {
        EXPECT_EQ(error.code(), ZIP_ER_NOENT);
    }
}

TEST_F(ZipArchiveTest, DamagedDataFailsWithACrcMismatchAfterItsBlocks) {
    const fs::path path = write({{"data.txt", "The quick brown fox"}});
    std::string raw = bytes(path);
    raw[raw.find("quick")] = 'Q';
    overwrite(path, raw);

    const auto archive = ZipArchive::open_for_reading(path);
    std::string seen;
    try {
        archive.extract("data.txt", 16384, [&](std::span<const std::byte> block) {
            seen.append(reinterpret_cast<const char*>(block.data()), block.size());
        });
        FAIL() << "a damaged entry was extracted without error";
    } catch (const ZipError& error) {
        EXPECT_EQ(error.code(), ZIP_ER_CRC);
        EXPECT_STREQ(error.what(), "CRC error");
    }
    EXPECT_EQ(seen, "The Quick brown fox");
}

TEST_F(ZipArchiveTest, OpeningFailsForWhatIsNoArchive) {
    const fs::path text = dir_ / "plain.txt";
    overwrite(text, "not an archive at all");
    for (const fs::path& path : {text, dir_ / "missing.zip"}) {
        EXPECT_THROW(ZipArchive::open_for_reading(path), ZipError) << path;
    }
}

using Kind = ZipEntry::Kind;

TEST_F(ZipArchiveTest, UnpacksWrittenFilesFoldersAndInnerLinks) {
    const fs::path path = dir_ / "written.zip";
    write_archive(path, {{"manifest.json", "{}", Kind::file},
                         {"Contents/", "", Kind::directory},
                         {"Contents/lib/a.bin", std::string(70000, 'a'), Kind::file},
                         {"./Contents/current", "lib/a.bin", Kind::symbolic_link},
                         {"top", "Contents/lib", Kind::symbolic_link}});
    const fs::path out = dir_ / "out" / "extracted";
    ZipArchive::open_for_reading(path).unpack(out);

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
        write_archive(path, c.entries);
        const fs::path out = dir_ / "box" / "extracted";
        try {
            ZipArchive::open_for_reading(path).unpack(out);
            FAIL() << "unpacked";
        } catch (const ZipError& error) {
            EXPECT_EQ(error.code(), ZipError::kUnsafeEntry);
        }
        EXPECT_FALSE(fs::exists(dir_ / "evil"));
        EXPECT_FALSE(fs::exists(dir_ / "box" / "evil"));
        fs::remove_all(dir_ / "box");
    }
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
        write_archive(path, c.entries);
        const fs::path out = dir_ / "box";
        EXPECT_THROW(ZipArchive::open_for_reading(path).unpack(out), fs::filesystem_error);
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
    try {
        ZipArchive::open_for_reading(path).unpack(dir_ / "out");
        FAIL() << "a damaged entry was unpacked";
    } catch (const ZipError& error) {
        EXPECT_EQ(error.code(), ZIP_ER_CRC);
    }
}

}  // namespace
}  // namespace tavit::platform::zip
