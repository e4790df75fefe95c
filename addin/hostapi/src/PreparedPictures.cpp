#include "tavit/addin/hostapi/PreparedPictures.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <utility>

#include "tavit/async/OneShot.h"
#include "tavit/async/SleepFor.h"
#include "tavit/async/Spawn.h"
#include "tavit/async/WhenAll.h"

namespace tavit::addin::hostapi {

namespace async = platform::async;

namespace {

using Lookups = PreparedPictures::Lookups;
using Path = std::optional<std::string>;

bool fileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// One lookup to its end: what it found, or nothing when it failed or was stopped.
async::Task<void> settle(async::Task<std::string> lookup, async::OneShot<Path> ended) {
    Path path;
    try {
        path = co_await std::move(lookup);
    } catch (const std::exception&) {
        // Stopped (TaskCancelled) at its bound or with its call, or failed: the slide falls back, and says
        // so, when it asks.
    }
    ended.resume(std::move(path));
}

async::Task<void> expire(async::Clock& clock, std::chrono::steady_clock::duration bound,
                         async::OneShot<Path> ended) {
    try {
        co_await async::sleep_for(clock, bound);
    } catch (const async::TaskCancelled&) {
        // The lookup ended first, or the call was stopped: the wait is over either way.
    }
    ended.resume(std::nullopt);
}

// The lookup, ended at its bound: it runs as a task of its own, so that the bound ends the wait whatever the
// lookup waits for. A stop of the awaiting task ends the wait at once (TaskCancelled) and stops the lookup.
async::Task<Path> within(async::Task<std::string> lookup, const Lookups& lookups) {
    if (lookups.clock == nullptr) {
        try {
            co_return co_await std::move(lookup);
        } catch (const async::TaskCancelled&) {
            throw;
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
    }
    async::OneShot<Path> ended;
    async::TaskHandle<void> work = lookups.scope.spawn(lookups.main, settle(std::move(lookup), ended));
    async::TaskHandle<void> bound =
        lookups.scope.spawn(lookups.main, expire(*lookups.clock, lookups.bound, ended));
    const std::stop_token stop = co_await async::current_stop_token();
    Path path;
    {
        const std::stop_callback onStop(stop, [work, bound, ended]() mutable {
            ended.resume(std::nullopt);
            work.cancel();
            bound.cancel();
        });
        path = co_await ended;
    }
    work.cancel();
    bound.cancel();
    co_await async::check_cancelled();
    co_return path;
}

async::Task<std::string> refreshed(std::shared_ptr<imagescache::ImagesCacheInterface> cache) {
    co_await cache->updateCache();
    co_return std::string();
}

// What the lookups have to find, taken in order by the lookups running side by side; on the main loop.
struct Wanted {
    std::vector<std::string> urls;
    std::vector<models::InteractionType> types;
    std::size_t next = 0;
};

// Takes the next wanted picture until none is left, recording each one found as it comes.
async::Task<void> lookUpInTurn(std::shared_ptr<imagescache::ImagesCacheInterface> cache,
                               std::shared_ptr<Wanted> wanted, std::shared_ptr<PreparedPictures::Found> found,
                               Lookups lookups) {
    while (wanted->next < wanted->urls.size() + wanted->types.size()) {
        const std::size_t at = wanted->next++;
        if (at < wanted->urls.size()) {
            const std::string url = wanted->urls[at];
            if (Path path = co_await within(cache->imagePath(url), lookups)) {
                found->pictures.emplace(url, std::move(*path));
            }
            continue;
        }
        const models::InteractionType type = wanted->types[at - wanted->urls.size()];
        if (Path path = co_await within(cache->interactionImagePath(type), lookups)) {
            found->typePictures.emplace(type, std::move(*path));
        }
    }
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
    if (contents.empty()) {
        co_return std::shared_ptr<PreparedPictures>(new PreparedPictures(std::move(found)));
    }
    auto wanted = std::make_shared<Wanted>();
    wanted->urls.assign(urls.begin(), urls.end());
    wanted->types.assign(types.begin(), types.end());
    // Side by side, a few at a time: the call waits for its slowest picture, not for each in turn. A stop of
    // this task stops every one of them.
    std::vector<async::Task<void>> running;
    const std::size_t lookupCount = wanted->urls.size() + wanted->types.size();
    for (std::size_t i = 0; i < std::min(kParallelLookups, lookupCount); ++i) {
        running.push_back(lookUpInTurn(cache, wanted, found, lookups));
    }
    if (running.size() == 1) {
        co_await std::move(running.front());
    } else {
        co_await async::when_all(std::move(running));
    }
    // The fixed pictures, and a type's picture still missing, come with the cache's refresh.
    bool missing = false;
    for (const models::InteractionType type : types) {
        const auto path = found->typePictures.find(type);
        missing = missing || path == found->typePictures.end() || !fileExists(path->second);
    }
    const std::filesystem::path root(found->root);
    if (missing || !fileExists(root / "tavit-logo.svg") || !fileExists(root / "mibbo-laptop.svg") ||
        !fileExists(root / "tavit-logo-white.svg") || !fileExists(root / "info-white.svg")) {
        (void)co_await within(refreshed(cache), lookups);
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
    throw std::runtime_error("The picture at the URL was not found within the request's time-out.");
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
