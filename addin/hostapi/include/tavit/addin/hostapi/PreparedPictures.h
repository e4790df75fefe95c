// The pictures of the placeholder slides one call draws, looked up before the call works on the deck: the
// lookups may wait on the service's asset host, which the deck must not wait for. They run side by side, a
// few at a time, each within its own bound, so that the call waits for its slowest picture, not for the sum
// of them, whatever their number. What they found is then answered from memory, with no network, as the
// slides ask for it; a picture not found in time is answered as a failed lookup, so the slide falls back to
// its interaction type's picture.
#pragma once

#include <chrono>
#include <cstddef>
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
    // The longest one picture's lookup may take: a request's time-out (the asset host's answer to the
    // probe, then its body). Past it that slide takes its type's picture (or goes without the fixed
    // pictures the cache could not fetch) rather than keep the page waiting.
    static constexpr std::chrono::seconds kLookupBound{60};
    // How many lookups run at once: enough that a call of hundreds of pictures on a slow host waits for a
    // few rounds of them, and no more than the connections the HTTP client opens to one host (six).
    static constexpr std::size_t kParallelLookups = 6;

    // Where the lookups run: spawned on `main` in `scope`, and each ended at `bound` by `clock` (none: no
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
