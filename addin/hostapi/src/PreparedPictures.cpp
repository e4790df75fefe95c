#include "tavit/addin/hostapi/PreparedPictures.h"

#include <exception>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <utility>

#include "tavit/async/OneShot.h"
#include "tavit/async/SleepFor.h"
#include "tavit/async/Spawn.h"

namespace tavit::addin::hostapi {

namespace async = platform::async;

namespace {

bool fileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Every lookup, one after another, each found picture recorded as it comes; the cache's refresh last, when a
// picture the slides need is still missing.
async::Task<void> lookUpAll(std::shared_ptr<imagescache::ImagesCacheInterface> cache,
                            std::set<std::string> urls, std::set<models::InteractionType> types,
                            std::shared_ptr<PreparedPictures::Found> found) {
    for (const std::string& url : urls) {
        try {
            std::string path = co_await cache->imagePath(url);
            found->pictures.emplace(url, std::move(path));
        } catch (const async::TaskCancelled&) {
            throw;
        } catch (const std::exception&) {
            // The slide falls back to its type's picture, and says so, when it asks.
        }
    }
    bool missing = false;
    for (const models::InteractionType type : types) {
        std::string path = co_await cache->interactionImagePath(type);
        missing = missing || !fileExists(path);
        found->typePictures.emplace(type, std::move(path));
    }
    const std::filesystem::path root(found->root);
    if (missing || !fileExists(root / "tavit-logo.svg") || !fileExists(root / "mibbo-laptop.svg") ||
        !fileExists(root / "tavit-logo-white.svg") || !fileExists(root / "info-white.svg")) {
        co_await cache->updateCache();
    }
}

async::Task<void> endWith(async::Task<void> work, async::OneShot<bool> ended, bool inTime) {
    try {
        co_await std::move(work);
    } catch (const std::exception&) {
        // Stopped (TaskCancelled) at the bound or with its call, or failed: what it found so far is what the
        // slides get, and they fall back for the rest, saying so as they ask.
    }
    ended.resume(inTime);
}

async::Task<void> sleepThen(async::Clock& clock, std::chrono::steady_clock::duration bound,
                            async::OneShot<bool> ended) {
    try {
        co_await async::sleep_for(clock, bound);
    } catch (const async::TaskCancelled&) {
        // The lookups ended first, or the call was stopped: the wait is over either way.
    }
    ended.resume(false);
}

}  // namespace

async::Task<std::shared_ptr<PreparedPictures>> PreparedPictures::lookUp(
    std::shared_ptr<imagescache::ImagesCacheInterface> cache, std::vector<models::SlideContent> contents,
    Lookups lookups) {
    auto found = std::make_shared<Found>();
    std::set<std::string> urls;
    std::set<models::InteractionType> types;
    for (const models::SlideContent& content : contents) {
        if (content.interactionImageUrl) {
            urls.insert(*content.interactionImageUrl);
        }
        types.insert(content.interactionType);
    }
    // A local path, read on the cache's own strand.
    found->root = co_await cache->interactionImagesRoot();
    if (!contents.empty() && lookups.clock == nullptr) {
        co_await lookUpAll(cache, std::move(urls), std::move(types), found);
    } else if (!contents.empty()) {
        // The lookups and the bound run as tasks of their own, so that the bound ends the wait whatever a
        // lookup waits for; this task's stop ends both.
        async::OneShot<bool> ended;
        async::TaskHandle<void> work = lookups.scope.spawn(
            lookups.main, endWith(lookUpAll(cache, std::move(urls), std::move(types), found), ended, true));
        async::TaskHandle<void> bound;
        if (lookups.clock != nullptr) {
            bound = lookups.scope.spawn(lookups.main, sleepThen(*lookups.clock, lookups.bound, ended));
        }
        const std::stop_token stop = co_await async::current_stop_token();
        {
            const std::stop_callback onStop(stop, [work, bound]() mutable {
                work.cancel();
                bound.cancel();
            });
            (void)co_await ended;
        }
        work.cancel();
        bound.cancel();
        co_await async::check_cancelled();
    }
    co_return std::shared_ptr<PreparedPictures>(new PreparedPictures(std::move(found)));
}

async::Task<std::string> PreparedPictures::interactionImagePath(models::InteractionType type) {
    if (const auto path = found_->typePictures.find(type); path != found_->typePictures.end()) {
        co_return path->second;
    }
    // Not looked up in time: where the cache keeps it, which the slide leaves out while it is not there.
    co_return (std::filesystem::path(found_->root) / (std::string(models::imageName(type)) + ".svg"))
        .string();
}

async::Task<std::string> PreparedPictures::imagePath(std::string url) {
    if (const auto path = found_->pictures.find(url); path != found_->pictures.end()) {
        co_return path->second;
    }
    throw std::runtime_error("The picture at the URL was not found within " +
                             std::to_string(kLookupBound.count()) + " s.");
}

async::Task<void> PreparedPictures::updateCache() {
    co_return;
}

async::Task<bool> PreparedPictures::arePresenterViewImagesCached() {
    co_return false;
}

async::Task<std::string> PreparedPictures::interactionImagesRoot() {
    co_return found_->root;
}

}  // namespace tavit::addin::hostapi
