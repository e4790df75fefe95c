#include <gmock/gmock.h>
#include <sys/stat.h>

#include "ImagesCacheFixture.h"

namespace tavit::addin::imagescache::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Served by assets_ and also matched in the request lines, as in "GET " + kPath.
const std::string kPath = "/integrations/images/presenter-view/eye.png";

// Adds to the shared fixture the one picture these tests work with, and a way to run a single pass
// for it.
class ImagesCacheDownloaderTest : public ImagesCacheTest {
  protected:
    std::filesystem::path eye() const { return paths().presenterViewImagesRoot / "eye.png"; }

    // One pass of the core step for the eye icon; the requests it sent.
    std::vector<std::string> fetchEye() {
        // Earlier passes are dropped, so the returned list holds this pass alone.
        standIn_.clearRequests();
        // A new downloader for each pass leaves the disk as the only memory between passes. The
        // result is true even when the pass stops after the HEAD because the stored picture is
        // current.
        const ImagesCacheDownloader fetcher = downloader();
        EXPECT_TRUE(value(fetcher.downloadImageToCache(standIn_.url(kPath), eye())));
        return requests();
    }

    // Tells a replaced file from an untouched one even when the bytes are equal, since renaming a
    // new file over the path changes the inode.
    static ino_t inode(const std::filesystem::path& file) {
        struct stat info {};
        ::stat(file.c_str(), &info);
        return info.st_ino;
    }
};

TEST_F(ImagesCacheDownloaderTest, FetchesOnlyWhatIsMissingOrChangedAndKeepsTheETagBytes) {
    assets_.serve(kPath, {"eye v1", "\"abc\""});
    EXPECT_THAT(fetchEye(), ElementsAre("GET " + kPath)) << "an empty folder needs no probe";
    EXPECT_EQ(read(eye()), "eye v1");
    EXPECT_EQ(attribute(eye()), "\"abc\"");
    // Three letters and two quotes: the tag is stored as sent, without stripping the quotes or
    // adding a terminator.
    EXPECT_EQ(attribute(eye())->size(), 5U);

    const ino_t stored = inode(eye());
    EXPECT_THAT(fetchEye(), ElementsAre("HEAD " + kPath)) << "the same ETag";
    EXPECT_EQ(inode(eye()), stored) << "the file was rewritten";

    // A weak tag with the same opaque text is another tag.
    assets_.serve(kPath, {"eye v2", "W/\"abc\""});
    EXPECT_THAT(fetchEye(), ElementsAre("HEAD " + kPath, "GET " + kPath));
    EXPECT_EQ(read(eye()), "eye v2");
    EXPECT_EQ(attribute(eye()), "W/\"abc\"");
    EXPECT_THAT(files(eye().parent_path()), ElementsAre("eye.png")) << "a temporary file was left";
    EXPECT_THAT(records(), IsEmpty());
}

// A stored tag against no server tag counts as a change, and so does no tag on either side. The
// first pass therefore downloads and removes the attribute, and later passes find nothing to
// compare and download again.
TEST_F(ImagesCacheDownloaderTest, WithoutAServerETagEveryCallDownloadsAgain) {
    write(eye(), "old", "\"abc\"");
    assets_.serve(kPath, {"eye", std::nullopt});
    EXPECT_THAT(fetchEye(), ElementsAre("HEAD " + kPath, "GET " + kPath));
    EXPECT_EQ(read(eye()), "eye");
    EXPECT_EQ(attribute(eye()), std::nullopt) << "the earlier tag outlived the new file";
    // The first pass still had a stored tag, so it gives no warning; the two warnings below come
    // from the loop.
    EXPECT_THAT(records(), IsEmpty());

    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_THAT(fetchEye(), ElementsAre("HEAD " + kPath, "GET " + kPath));
    }
    const std::vector<Record> logged = records();
    ASSERT_EQ(logged.size(), 2U);
    for (const Record& record : logged) {
        EXPECT_EQ(record.level, platform::log::Level::warning);
        EXPECT_EQ(record.message,
                  "Extended attribute 'user.com.tavit.etag' not found on file 'eye.png', redownloading it.");
    }
}

// The bytes 0xff and 0xfe never occur in UTF-8, so the attribute exists but cannot be read as
// text. It then compares equal to the absent server tag, and the pass ends after the HEAD with the
// old picture kept. A missing attribute, by contrast, forces a download.
TEST_F(ImagesCacheDownloaderTest, AStoredTagThatIsNotTextMatchesAMissingServerTag) {
    write(eye(), "old", std::string("\"\xff\xfe\"", 4));
    assets_.serve(kPath, {"eye", std::nullopt});
    EXPECT_THAT(fetchEye(), ElementsAre("HEAD " + kPath));
    EXPECT_EQ(read(eye()), "old");
}

TEST_F(ImagesCacheDownloaderTest, AFailedOrRefusedDownloadKeepsTheEarlierFileAndIsLogged) {
    const struct {
        const char* name;
        std::string origin;
        AssetHost::Asset answer;
    } cases[] = {
        {"host down", kUnreachableOrigin, {}},
        {"missing", "", {"not found", std::nullopt, "text/html", 404}},
        // An error page with a tag of its own must not become the picture.
        {"server error", "", {"<html>error</html>", "\"error-page\"", "text/html", 500}},
        // A successful answer that is no picture (a sign-in page of a proxy ...).
        {"not a picture", "", {"<html>sign in</html>", "\"page\"", "text/html; charset=utf-8", 200}},
        {"no type", "", {"eye", "\"new\"", "application/octet-stream", 200}},
        // Longer than any extended attribute may be: refused before the earlier file is replaced.
        {"a tag too long to keep", "", {"new eye", "\"" + std::string(70'000, 't') + "\"", "image/png", 200}},
        {"larger than a picture may be",
         "",
         {std::string(9 * 1024 * 1024, 'x'), "\"big\"", "image/png", 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced before the downloader is made, so the single record expected below belongs to
        // this case alone.
        logs_ = std::make_shared<platform::log::CaptureLogHandler>();
        // Restores the earlier picture and tag, so one case cannot influence the next. "old"
        // differs from the tag of each answer, so a matching tag never ends the pass early.
        write(eye(), "old eye", "\"old\"");
        assets_.serve(kPath, c.answer);
        const ImagesCacheDownloader fetcher = downloader(c.origin.empty() ? standIn_.baseUrl() : c.origin);
        // A failure comes back as false and not as an exception.
        EXPECT_FALSE(value(fetcher.downloadPresenterEye()));
        EXPECT_EQ(read(eye()), "old eye");
        EXPECT_EQ(attribute(eye()), "\"old\"");
        EXPECT_THAT(files(eye().parent_path()), ElementsAre("eye.png"));

        const std::vector<Record> logged = records();
        ASSERT_EQ(logged.size(), 1U);
        // The URL is taken from the downloader because it depends on the origin of the case. The
        // same text is expected twice, after "ERROR=" in the message and as the "Error" metadata.
        const std::string failure = "Failed to download file '" + fetcher.EYE_URL + "' to local cache.";
        EXPECT_EQ(logged[0].level, platform::log::Level::error);
        EXPECT_EQ(logged[0].message, "Failed to cache presenter view icon Eye ERROR=" + failure);
        EXPECT_EQ(logged[0].metadata, (platform::log::Metadata{{"Error", failure}}));
    }
}

// A tag on a 503 is ignored, because it describes the error page and not the picture.
TEST_F(ImagesCacheDownloaderTest, TheProbeGivesTheTagOfASuccessfulAnswerOnly) {
    const struct {
        const char* name;
        AssetHost::Asset answer;
        std::optional<std::string> eTag;
    } cases[] = {
        {"strong", {"", "\"abc\""}, "\"abc\""},
        {"weak", {"", "W/\"abc\""}, "W/\"abc\""},
        {"none", {"", std::nullopt}, std::nullopt},
        {"error status", {"", "\"error-page\"", "text/html", 503}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        assets_.serve(kPath, c.answer);
        EXPECT_EQ(value(downloader().remoteETag(standIn_.url(kPath))), c.eTag);
    }
    standIn_.clearRequests();
    // An unreachable host gives the same empty result as a server without tags, so a caller cannot
    // tell the two apart.
    EXPECT_EQ(value(downloader(kUnreachableOrigin).remoteETag(kUnreachableOrigin + kPath)), std::nullopt);
    // Covers the table and the unreachable host together: the probe itself logs nothing, even when
    // it fails.
    EXPECT_THAT(records(), IsEmpty());
}

}  // namespace
}  // namespace tavit::addin::imagescache::testing
