// The pictures of the placeholder slides one call draws, looked up before the call works on the deck: the
// lookups may wait on the service's asset host, which the deck must not wait for. What the lookups found
// within their bound is then answered from memory, with no network, as the slides ask for it; a picture not
// found in time is answered as a failed lookup, so the slide falls back to its interaction type's picture.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavit/addin/imagescache/ImagesCacheInterface.h"
#include "tavit/addin/models/InteractionType.h"
#include "tavit/addin/models/SlideContent.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/Clock.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"

namespace tavit::addin::hostapi {

class PreparedPictures final : public imagescache::ImagesCacheInterface {
  public:
    // The longest the lookups of one call may take, all together. A picture is a few kilobytes, and a slow
    // host answers in a few seconds; past the bound the slides take their type's picture (or go without the
    // fixed pictures the cache could not fetch) rather than keep the page waiting.
    static constexpr std::chrono::seconds kLookupBound{10};

    // Where the lookups run: spawned on `main` in `scope`, and ended at the bound by `clock` (none: no
    // bound but the downloads' own).
    struct Lookups {
        platform::async::Executor& main;
        platform::async::AsyncScope& scope;
        platform::async::Clock* clock = nullptr;
        std::chrono::steady_clock::duration bound = kLookupBound;
    };

    // Looks up, through `cache`, every picture that drawing `contents` asks for: the picture at each URL,
    // each interaction type's picture, the pictures folder, and the fixed pictures when one is missing. A
    // stop of the awaiting task ends the lookups at once (TaskCancelled).
    static platform::async::Task<std::shared_ptr<PreparedPictures>> lookUp(
        std::shared_ptr<imagescache::ImagesCacheInterface> cache, std::vector<models::SlideContent> contents,
        Lookups lookups);

    platform::async::Task<std::string> interactionImagePath(models::InteractionType type) override;
    // Throws for a URL whose picture was not found within the bound.
    platform::async::Task<std::string> imagePath(std::string url) override;
    // Done while looking up, when a picture was missing: nothing more here.
    platform::async::Task<void> updateCache() override;
    platform::async::Task<bool> arePresenterViewImagesCached() override;
    platform::async::Task<std::string> interactionImagesRoot() override;

    // What the lookups found; filled on the main loop.
    struct Found {
        std::string root;
        std::map<std::string, std::string> pictures;
        std::map<models::InteractionType, std::string> typePictures;
    };

  private:
    explicit PreparedPictures(std::shared_ptr<Found> found) : found_(std::move(found)) {}

    std::shared_ptr<Found> found_;
};

}  // namespace tavit::addin::hostapi
