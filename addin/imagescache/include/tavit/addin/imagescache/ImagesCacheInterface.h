// What the slide code asks of the cache of interaction pictures: local file paths for the pictures that
// placeholder slides show. The cache is an actor; every member runs on its own strand and the awaiting
// task resumes on its own executor.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tavit/addin/models/InteractionType.h"
#include "tavit/async/Task.h"

namespace tavit::addin::imagescache {

class ImagesCacheInterface {
  public:
    virtual ~ImagesCacheInterface() = default;

    // The path of the type's picture in the cache's picture folder. A missing picture is downloaded
    // first; the path is returned whatever the download achieved, so the file may not exist. Never throws.
    virtual platform::async::Task<std::string> interactionImagePath(models::InteractionType type) = 0;

    // The path of the cached copy of the picture at `url`, downloaded first when there is none. Throws
    // ImagesCacheError for a URL the cache refuses, and the download's error when it fails.
    virtual platform::async::Task<std::string> imagePath(std::string url) = 0;

    // Brings the fixed pictures up to date (each fetched only when missing or changed on the server) and
    // returns when every download has finished; failures are only logged.
    virtual platform::async::Task<void> updateCache() = 0;

    // Whether every picture of the presenter's control bar is in the cache.
    virtual platform::async::Task<bool> arePresenterViewImagesCached() = 0;

    // The folder of the interaction pictures (its path provider's interactionImagesRoot), which also
    // holds the fixed placeholder pictures ("tavit-logo.svg", "mibbo-laptop.svg", "tavit-logo-white.svg",
    // "info-white.svg"); read on the cache's actor. Never throws.
    virtual platform::async::Task<std::string> interactionImagesRoot() = 0;
};

// Makes a cache with the default settings, as each slide request makes its own.
using ImagesCacheFactory = std::function<std::shared_ptr<ImagesCacheInterface>()>;

}  // namespace tavit::addin::imagescache
