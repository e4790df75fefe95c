#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ImagesCacheFixture.h"
#include "tavit/addin/imagescache/ImagesCacheError.h"
#include "tavit/testing/ChildRun.h"

namespace tavit::addin::imagescache::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

const std::string kPlaceholder = "/integrations/images/placeholder-slide/";
const std::string kPresenter = "/integrations/images/presenter-view/";
const std::string kTypes = "/integrations/images/placeholder-slide/interaction-types/";

const std::vector<std::string> kPlaceholderFiles{"info-white.svg", "mibbo-laptop.svg", "tavit-logo-white.svg",
                                                 "tavit-logo.svg"};
const std::vector<std::string> kIconFiles{
    "check.png",       "double-chevron-down.png", "double-chevron-up.png", "eye-off.png", "eye.png",
    "lock-closed.png", "lock-open.png",           "qr-code.png",           "reset.png",   "tavit-icon.png"};

class FixedPicturesTest : public ImagesCacheTest {
  protected:
    void SetUp() override {
        for (const auto& file : kPlaceholderFiles) {
            assets_.serve(kPlaceholder + file, {"picture " + file, "\"" + file + "\""});
        }
        for (const auto& file : kIconFiles) {
            assets_.serve(kPresenter + file, {"icon " + file, "\"" + file + "\""});
        }
    }

    std::vector<std::string> allRequests(const std::string& method) const {
        std::vector<std::string> lines;
        for (const auto& file : kPlaceholderFiles) {
            lines.push_back(method + " " + kPlaceholder + file);
        }
        for (const auto& file : kIconFiles) {
            lines.push_back(method + " " + kPresenter + file);
        }
        return lines;
    }

    std::vector<std::string> infoRecords() const {
        std::vector<std::string> lines;
        for (const Record& record : records()) {
            if (record.level == platform::log::Level::info) {
                lines.push_back(record.message);
            }
        }
        return lines;
    }
};

TEST_F(FixedPicturesTest, ARefreshFillsBothEmptyFoldersAndRenewsOnlyWhatChanged) {
    const auto images = cache();
    EXPECT_FALSE(value(images->arePresenterViewImagesCached()));

    EXPECT_TRUE(value(finished(images->updateCache())));
    EXPECT_THAT(requests(), UnorderedElementsAreArray(allRequests("GET")));
    EXPECT_THAT(files(paths().interactionImagesRoot),
                ElementsAre("info-white.svg", "mibbo-laptop.svg", "tavit-logo-white.svg", "tavit-logo.svg"));
    EXPECT_EQ(files(paths().presenterViewImagesRoot), kIconFiles);
    EXPECT_EQ(read(paths().presenterViewImagesRoot / "eye.png"), "icon eye.png");
    EXPECT_EQ(attribute(paths().interactionImagesRoot / "tavit-logo.svg"), "\"tavit-logo.svg\"");
    EXPECT_THAT(infoRecords(), ElementsAre("Cached image assets. Count = 14"));
    EXPECT_TRUE(value(images->arePresenterViewImagesCached()));

    // Everything current: a probe each and no body.
    standIn_.clearRequests();
    EXPECT_TRUE(value(finished(images->updateCache())));
    EXPECT_THAT(requests(), UnorderedElementsAreArray(allRequests("HEAD")));

    std::filesystem::remove(paths().presenterViewImagesRoot / "tavit-icon.png");
    EXPECT_FALSE(value(images->arePresenterViewImagesCached()));
}

TEST_F(FixedPicturesTest, TheFourteenDownloadsRunAtOnce) {
    // Each answer is held 100 ms, once the burst is in: with all fourteen in flight at once the refresh
    // takes one round trip, not fourteen. (A refresh sending one at a time would see its first request held
    // as long as the case waits for the refresh, and fail there; fourteen handshakes under a sanitizer on a
    // busy machine take seconds, any of which a shorter hold would count against the burst.)
    assets_.setLatency(100ms);
    assets_.gather(14, tavit::testing::kWaitLimit);
    EXPECT_TRUE(value(finished(cache()->updateCache())));
    EXPECT_THAT(requests(), UnorderedElementsAreArray(allRequests("GET")));
    EXPECT_EQ(assets_.maxConcurrentRequests(), 14U);
    EXPECT_THAT(infoRecords(), ElementsAre("Cached image assets. Count = 14"));
}

TEST_F(FixedPicturesTest, EachFailureIsLoggedAndCountedOut) {
    assets_.withdraw(kPresenter + "lock-open.png");
    assets_.withdraw(kPlaceholder + "tavit-logo-white.svg");
    EXPECT_TRUE(value(finished(cache()->updateCache())));
    EXPECT_THAT(infoRecords(), ElementsAre("Cached image assets. Count = 12"));
    std::vector<std::string> errors;
    for (const Record& record : records()) {
        if (record.level == platform::log::Level::error) {
            errors.push_back(record.message.substr(0, record.message.find(" ERROR=")));
        }
    }
    EXPECT_THAT(errors, ::testing::UnorderedElementsAre("Failed to cache presenter view icon LockOpen",
                                                        "Failed to cache Tavit logo image"));
    EXPECT_FALSE(std::filesystem::exists(paths().presenterViewImagesRoot / "lock-open.png"));

    logs_ = std::make_shared<platform::log::CaptureLogHandler>();
    EXPECT_TRUE(value(finished(cache(kUnreachableOrigin)->updateCache())));
    EXPECT_THAT(infoRecords(), ElementsAre("Cached image assets. Count = 0"));
    EXPECT_EQ(records().size(), 15U);
    EXPECT_EQ(read(paths().presenterViewImagesRoot / "eye.png"), "icon eye.png")
        << "the earlier file is gone";
}

TEST_F(ImagesCacheTest, AnInteractionTypePictureIsFetchedOnlyWhenMissing) {
    assets_.serve(kTypes + "open-text.svg", {"<svg/>", "\"1\""});
    const auto images = cache();
    const std::string expected = (paths().interactionImagesRoot / "open-text.svg").string();
    EXPECT_EQ(value(images->interactionImagePath(models::InteractionType::OpenText)), expected);
    EXPECT_EQ(read(expected), "<svg/>");
    EXPECT_THAT(requests(), ElementsAre("GET " + kTypes + "open-text.svg"));

    standIn_.clearRequests();
    EXPECT_EQ(value(images->interactionImagePath(models::InteractionType::OpenText)), expected);
    EXPECT_THAT(requests(), IsEmpty()) << "a cached type picture costs no network";

    // Only a file of its own counts as cached: a link to a file elsewhere is fetched again and replaced.
    const std::filesystem::path outside = folder_ / "outside.svg";
    write(outside, "outside", "\"1\"");
    std::filesystem::remove(expected);
    std::filesystem::create_symlink(outside, expected);
    EXPECT_EQ(value(images->interactionImagePath(models::InteractionType::OpenText)), expected);
    EXPECT_THAT(requests(), ElementsAre("GET " + kTypes + "open-text.svg"));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(expected)));
    EXPECT_EQ(read(expected), "<svg/>");
    EXPECT_EQ(read(outside), "outside");
    standIn_.clearRequests();

    // Host down: the path all the same, no file, and the type's raw value in the failure.
    const std::string missing = (paths().interactionImagesRoot / "word-cloud.svg").string();
    EXPECT_EQ(value(cache(kUnreachableOrigin)->interactionImagePath(models::InteractionType::WordCloud)),
              missing);
    EXPECT_FALSE(std::filesystem::exists(missing));
    ASSERT_EQ(records().size(), 1U);
    EXPECT_THAT(records()[0].message,
                ::testing::StartsWith("Failed to cache image for interaction type WordCloud ERROR="));
}

class RemoteImageTest : public ImagesCacheTest {
  protected:
    std::string urlOf(const std::string& path) const { return standIn_.url(kTypes + path); }

    // The refusal's URL text, or a failure of the test when the path was given.
    std::optional<std::string> refusal(const std::string& url) {
        Outcome<std::string> outcome = run(cache()->imagePath(url));
        try {
            if (outcome.error) {
                std::rethrow_exception(outcome.error);
            }
        } catch (const ImagesCacheError& error) {
            EXPECT_EQ(error.kind(), ImagesCacheError::Case::unsupportedRemoteImageUrl);
            return error.url();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "another failure: " << error.what();
        }
        return std::nullopt;
    }
};

TEST_F(RemoteImageTest, RefusesWhatIsNotAPictureOfTheAssetHost) {
    const std::string port = std::to_string(standIn_.port());
    const std::string prefix = kTypes;
    const std::vector<std::string> refusedUnasked{
        "http://127.0.0.1:" + port + prefix + "poll.png",
        "https://localhost:" + port + prefix + "poll.png",
        "https://127.0.0.1:" + port + "/integrations/images/presenter-view/eye.png",
        "https://127.0.0.1:" + port + prefix + "a picture.png",
        "not a url",
        "https://127.0.0.1:" + port + prefix,
        "https://127.0.0.1:" + port + prefix + "../../../../etc/passwd.png",
        "https://127.0.0.1:" + port + prefix + "%2e%2E/%2E%2e/secret.png",
        "https://127.0.0.1:" + port + prefix + "./poll.png",
        "https://127.0.0.1:" + port + prefix + "x%2F..%2F..%2Fsecret.png",
        "https://127.0.0.1:" + port + prefix + "x%5c..%5Csecret.png",
    };
    for (const auto& url : refusedUnasked) {
        SCOPED_TRACE(url);
        EXPECT_EQ(refusal(url), url);
    }
    EXPECT_THAT(requests(), IsEmpty()) << "a refused URL was fetched";

    // Accepted URLs whose last component gives no file extension are refused after the probe.
    const std::vector<std::string> refusedAfterProbe{
        urlOf("poll"),       urlOf("poll.abcdefghijk"),      urlOf("poll.png;.."),
        urlOf("poll.p%6Eg"), urlOf("poll.png.") + "?x=.png", urlOf(".png"),
    };
    for (const auto& url : refusedAfterProbe) {
        SCOPED_TRACE(url);
        standIn_.clearRequests();
        EXPECT_EQ(refusal(url), url);
        EXPECT_EQ(requests().size(), 1U);
        EXPECT_EQ(standIn_.requests().at(0).method, "HEAD");
    }
    EXPECT_THAT(files(paths().interactionImagesRoot), IsEmpty());
}

TEST_F(RemoteImageTest, StoresEachETagInAFileOfItsOwn) {
    const std::string url = urlOf("poll.svg");
    assets_.serve(kTypes + "poll.svg", {"poll v1", "\"1\""});
    const auto images = cache();
    const std::string first = value(images->imagePath(url));
    EXPECT_EQ(first, paths().cachedImageURL(url, "\"1\"").string());
    EXPECT_EQ(read(first), "poll v1");
    EXPECT_THAT(requests(), ElementsAre("HEAD " + kTypes + "poll.svg", "GET " + kTypes + "poll.svg"));

    standIn_.clearRequests();
    EXPECT_EQ(value(images->imagePath(url)), first);
    EXPECT_THAT(requests(), ElementsAre("HEAD " + kTypes + "poll.svg"))
        << "a current picture costs one probe";

    assets_.serve(kTypes + "poll.svg", {"poll v2", "\"2\""});
    const std::string second = value(images->imagePath(url));
    EXPECT_NE(second, first);
    EXPECT_EQ(read(second), "poll v2");
    EXPECT_EQ(read(first), "poll v1") << "the earlier file is never removed";

    // Another query is another picture; no tag names the file by the URL alone, fetched every time.
    assets_.serve(kTypes + "poll.svg", {"poll v3", std::nullopt});
    const std::string untagged = value(images->imagePath(url + "?v=3"));
    EXPECT_EQ(untagged, paths().cachedImageURL(url + "?v=3", std::nullopt).string());
    standIn_.clearRequests();
    EXPECT_EQ(value(images->imagePath(url + "?v=3")), untagged);
    // The probe, then the download step's own, which finds no stored tag.
    EXPECT_THAT(requests(), ElementsAre("HEAD " + kTypes + "poll.svg", "HEAD " + kTypes + "poll.svg",
                                        "GET " + kTypes + "poll.svg"));
    EXPECT_EQ(files(paths().interactionImagesRoot).size(), 3U);
}

TEST_F(RemoteImageTest, ACachedPictureIsTrustedOnlyAsAFileOfItsOwnInsideTheCache) {
    const std::string url = urlOf("poll.svg");
    assets_.serve(kTypes + "poll.svg", {"poll v1", "\"1\""});
    const std::filesystem::path entry = paths().cachedImageURL(url, "\"1\"");
    const std::filesystem::path kept = paths().cachedImageURL(urlOf("kept.svg"), "\"k\"");
    write(kept, "kept picture", "\"k\"");
    // A file outside the cache that carries the very tag the entry would have.
    const std::filesystem::path outside = folder_ / "outside.svg";
    write(outside, "outside", "\"1\"");

    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"a link to a file outside the cache", [&] { std::filesystem::create_symlink(outside, entry); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }},
    };
    const auto images = cache();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(entry);
        c.plant();
        standIn_.clearRequests();
        EXPECT_EQ(value(images->imagePath(url)), entry.string());
        // Not a hit: downloaded again, the entry replaced by a picture of its own, nothing else touched.
        EXPECT_THAT(requests(), ElementsAre("HEAD " + kTypes + "poll.svg", "GET " + kTypes + "poll.svg"));
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(entry)));
        EXPECT_EQ(read(entry), "poll v1");
        EXPECT_EQ(read(outside), "outside");
        EXPECT_EQ(read(kept), "kept picture");
    }

    // The presenter icons count as cached only when each is a file of its own.
    for (const auto& icon : kIconFiles) {
        write(paths().presenterViewImagesRoot / icon, "icon", std::nullopt);
    }
    EXPECT_TRUE(value(images->arePresenterViewImagesCached()));
    std::filesystem::remove(paths().presenterViewImagesRoot / "eye.png");
    std::filesystem::create_symlink(outside, paths().presenterViewImagesRoot / "eye.png");
    EXPECT_FALSE(value(images->arePresenterViewImagesCached()));
}

// Root reads a file whatever its permissions: as root, the case runs again as an ordinary user.
TEST_F(RemoteImageTest, AnUnreadablePictureIsNoHit) {
    if (::geteuid() == 0) {
        const tavit::testing::ChildRun run = tavit::testing::runCaseInChild(
            "RemoteImageTest.AnUnreadablePictureIsNoHit", tavit::testing::kNobody);
        if (run.userRefused) {
            GTEST_SKIP() << "cannot give up root here";
        }
        EXPECT_TRUE(run.passed);
        return;
    }
    const std::string url = urlOf("poll.svg");
    assets_.serve(kTypes + "poll.svg", {"poll v1", "\"1\""});
    const std::filesystem::path entry = paths().cachedImageURL(url, "\"1\"");
    write(entry, "stale", "\"1\"");
    std::filesystem::permissions(entry, std::filesystem::perms::none);
    const std::filesystem::path kept = paths().cachedImageURL(urlOf("kept.svg"), "\"k\"");
    write(kept, "kept picture", "\"k\"");

    EXPECT_EQ(value(cache()->imagePath(url)), entry.string());
    EXPECT_THAT(requests(), ElementsAre("HEAD " + kTypes + "poll.svg", "GET " + kTypes + "poll.svg"));
    EXPECT_EQ(read(entry), "poll v1");
    EXPECT_EQ(read(kept), "kept picture");
}

// A slow or absent host: the newest copy of the picture in the cache, under whatever tag it was fetched, is
// used once the host has not said within the check's bound whether the picture changed (a host that answered
// would have named a newer one). Without a copy, the picture the host serves within the request's time-out is
// fetched. Once one check went unanswered, the other cached pictures are served at once for a while.
TEST_F(RemoteImageTest, ACachedPictureIsUsedWhenTheHostIsSlowAndAnUncachedOneIsFetched) {
    const std::string url = urlOf("poll.svg");
    const std::filesystem::path older = paths().cachedImageURL(url, "\"1\"");
    const std::filesystem::path newer = paths().cachedImageURL(url, "\"2\"");
    write(older, "poll v1", "\"1\"");
    write(newer, "poll v2", "\"2\"");
    std::filesystem::last_write_time(older, std::filesystem::last_write_time(newer) - 1h);
    // A file under the name of another tag than the one it carries is no copy of the picture.
    write(paths().cachedImageURL(url, "\"4\""), "not poll", "\"5\"");
    std::filesystem::last_write_time(paths().cachedImageURL(url, "\"4\""),
                                     std::filesystem::last_write_time(newer) + 1h);
    assets_.serve(kTypes + "poll.svg", {"poll v3", "\"3\""});
    assets_.serve(kTypes + "new.svg", {"new", "\"n\""});
    assets_.setLatency(ImagesCache::kCachedPictureCheckBound + 2s);
    const std::shared_ptr<ImagesCache> images = cache();

    EXPECT_EQ(value(images->imagePath(url)), newer.string());
    EXPECT_EQ(read(newer), "poll v2");

    // The host is now known to be silent: another cached picture is served from its copy without asking.
    const std::string quiz = urlOf("quiz.svg");
    write(paths().cachedImageURL(quiz, "\"q\""), "quiz v1", "\"q\"");
    assets_.serve(kTypes + "quiz.svg", {"quiz v2", "\"q2\""});
    EXPECT_EQ(value(images->imagePath(quiz)), paths().cachedImageURL(quiz, "\"q\"").string());
    EXPECT_THAT(requests(), Not(Contains(HasSubstr("quiz.svg"))));

    const std::string fetched = value(images->imagePath(urlOf("new.svg")));
    EXPECT_EQ(read(fetched), "new");
}

TEST_F(RemoteImageTest, AFailedDownloadReachesTheCaller) {
    assets_.withdraw(kTypes + "poll.svg");
    Outcome<std::string> outcome = run(cache()->imagePath(urlOf("poll.svg")));
    ASSERT_TRUE(outcome.error);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to download file '" + urlOf("poll.svg") + "' to local cache.");
    }
    EXPECT_THAT(files(paths().interactionImagesRoot), IsEmpty());
}

TEST(ImagesPathProviderTest, NamesAPictureByTheDigestOfItsUrlAndTagAndItsExtension) {
    const ImagesPathProvider provider = ImagesPathProvider::inAddinFolder("/addin");
    EXPECT_EQ(provider.interactionImagesRoot, "/addin/interaction-types-cache");
    EXPECT_EQ(provider.presenterViewImagesRoot, "/addin/presenter-view-cache");
    const std::string url =
        "https://assets.example/integrations/images/placeholder-slide/interaction-types/poll.svg";
    EXPECT_EQ(provider.cachedImageURL(url, std::nullopt),
              "/addin/interaction-types-cache/"
              "913990caf2d06d65b2cddc41da95e0ee1e5190f5a905d4bb66220d4bc8d5b59d.svg");
    EXPECT_EQ(provider.cachedImageURL(url, "\"abc\""),
              "/addin/interaction-types-cache/"
              "b185d316f213b8420547a4194fe9f054e22bb11ab6667180311e581aba02f8fc.svg");
    EXPECT_EQ(provider.cachedImageURL(url, "W/\"abc\""),
              "/addin/interaction-types-cache/"
              "6c1c75e6d8aec9672a1f9b554470ed7f895ed1bd826c744b29b82f9d73839d4b.svg");
    EXPECT_THROW(provider.cachedImageURL("https://assets.example/a/poll", std::nullopt), ImagesCacheError);
}

}  // namespace
}  // namespace tavit::addin::imagescache::testing
