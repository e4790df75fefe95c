/*
 * Runs NativeBridge::interactionImagePath on a manual main loop against the fake cache and checks
 * the path it gives, the cache requests in order, and the bridge's log records. Without a URL the
 * content's type image is asked for. With one, the URL is asked for first, and a throw from the
 * cache leads to the type image and one warning.
 */
#include <gmock/gmock.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BridgeFixture.h"
#include "FakeImagesCache.h"
#include "tavit/addin/imagescache/ImagesCacheError.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"

namespace tavit::addin::bridges::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace async = platform::async;

// The content and the cache are taken by value, so the coroutine keeps its own. The path is
// written through a pointer, so its target must outlive the task.
async::Task<void> resolve(models::SlideContent content, std::shared_ptr<FakeImagesCache> cache,
                          std::optional<std::string>* path) {
    *path = co_await NativeBridge::interactionImagePath(std::move(content), std::move(cache));
}

class InteractionImagePathTest : public BridgeLogTest {
  protected:
    // The result is declared before the scope and the loop, so it is destroyed after them and the
    // task's pointer to it stays valid. A task that does not end leaves it empty, which fails the
    // test and gives an empty path.
    std::string pathFor(std::optional<std::string> url) {
        models::SlideContent content;
        content.placeholderVersion = 2;
        content.interactionType = models::InteractionType::OpenText;
        content.interactionImageUrl = std::move(url);
        std::optional<std::string> path;
        async::AsyncScope scope("test");
        async::ManualMainLoop loop;
        scope.spawn(loop, resolve(std::move(content), cache, &path));
        loop.run_until_idle();
        EXPECT_TRUE(path.has_value()) << "the task did not end";
        return path.value_or("");
    }

    std::shared_ptr<FakeImagesCache> cache = std::make_shared<FakeImagesCache>();
};

TEST_F(InteractionImagePathTest, WithoutAUrlTheTypeImage) {
    EXPECT_EQ(pathFor(std::nullopt), "/cache/open-text.svg");
    EXPECT_THAT(cache->calls, ElementsAre("type OpenText"));
    EXPECT_THAT(log_.records(), IsEmpty());
}

TEST_F(InteractionImagePathTest, AnAcceptedUrlGivesItsCachedFile) {
    EXPECT_EQ(pathFor("https://assets.example/a.png"), "/cache/0123abcd.png");
    EXPECT_THAT(cache->calls, ElementsAre("url https://assets.example/a.png"));
    EXPECT_THAT(log_.records(), IsEmpty());
}

TEST_F(InteractionImagePathTest, ARefusedOrFailedUrlFallsBackToTheTypeImageWithOneWarning) {
    const struct {
        std::exception_ptr refusal;
        std::string description;
    } cases[] = {
        {std::make_exception_ptr(imagescache::ImagesCacheError::unsupportedRemoteImageUrl("http://x/a.png")),
         R"(unsupportedRemoteImageUrl("http://x/a.png"))"},
        {std::make_exception_ptr(std::runtime_error("The Internet connection appears to be offline.")),
         "The Internet connection appears to be offline."},
    };
    // Both cases share one log and one cache, so each pass clears them first; otherwise the second
    // pass would see two warnings and four cache calls.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        log_.clear();
        cache->calls.clear();
        cache->refusal = c.refusal;
        EXPECT_EQ(pathFor("http://x/a.png"), "/cache/open-text.svg");
        EXPECT_THAT(cache->calls, ElementsAre("url http://x/a.png", "type OpenText"));
        const std::vector<Record> records = log_.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, Level::warning);
        EXPECT_EQ(
            records[0].message,
            "Failed to cache interaction image from URL. Falling back to interaction type image. ERROR=" +
                c.description);
        EXPECT_EQ(records[0].metadata, (platform::log::Metadata{{"Error", c.description}}));
        EXPECT_EQ(records[0].function, "interactionImagePath(for:cache:)");
    }
}

}  // namespace
}  // namespace tavit::addin::bridges::testing
