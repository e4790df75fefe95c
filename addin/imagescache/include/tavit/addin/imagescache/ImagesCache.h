// The cache of the pictures the add-in draws but does not carry: placeholder-slide pictures (fixed ones,
// one per interaction type, and pictures a page names by URL) and the presenter control bar's icons, all
// from the service's asset host. An actor: its operations run one at a time on its strand and give it up
// while they await a download, which runs on the pool. What the cache knows lives on disk; several
// instances may work on the same folders.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tavit/addin/imagescache/ImagesCacheDownloader.h"
#include "tavit/addin/imagescache/ImagesCacheInterface.h"
#include "tavit/addin/imagescache/ImagesPathProvider.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Strand.h"
#include "tavit/async/Task.h"
#include "tavit/http/Session.h"
#include "tavit/log/LogHandler.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::imagescache {

class ImagesCache final : public ImagesCacheInterface {
  public:
    // What the cache cannot work without.
    struct Required {
        platform::http::Session session;
        // Where downloads run and on which the actor's strand lies; it must outlive the cache.
        platform::async::Executor& pool;
    };
    // What a test may give in place of the process's own.
    struct Optional {
        // The handler of the cache's and its downloaders' loggers; null: the logging system's.
        std::shared_ptr<platform::log::LogHandler> logHandler;
    };

    // `assetOrigin`: "https://host" (a port may follow) of the asset host; its host is the only one whose
    // pictures a page may name by URL. Makes no file or network work.
    ImagesCache(ImagesPathProvider pathProvider, const std::string& assetOrigin, Required required,
                Optional optional = {});

    const platform::log::Logger log;
    // Constant: read it from any thread without hopping onto the actor.
    const ImagesPathProvider pathProvider;
    const std::string placeholderInteractionImageHost;
    const std::string placeholderInteractionImagePathPrefix =
        "/integrations/images/placeholder-slide/interaction-types/";

    // The longest the asset host may take to say whether a picture changed when a copy of it is in the
    // cache: a host that answers later, or not at all, is not waited for, and the copy is used. A host
    // answers a HEAD request in well under a second.
    static constexpr std::chrono::seconds kCachedPictureCheckBound{2};
    // How long a host that let a check pass its bound unanswered is taken as silent: meanwhile a picture with
    // a copy in the cache is served from it without asking, so a call of many cached pictures on a silent
    // host waits for one check's bound, not one for each picture. A check the host answers ends it.
    static constexpr std::chrono::seconds kSilentHostMemory{30};

    platform::async::Task<std::string> interactionImagePath(models::InteractionType type) override;
    // The picture under the host's current ETag; when the host does not answer that within
    // kCachedPictureCheckBound, or left a check unanswered within the last kSilentHostMemory, and a copy of
    // the picture under an earlier tag is in the cache, that copy.
    platform::async::Task<std::string> imagePath(std::string url) override;
    // True when all ten control-bar icons exist; looks at nothing but their existence.
    platform::async::Task<bool> arePresenterViewImagesCached() override;
    // Refreshes the fourteen fixed pictures at once and returns when all have finished; each failure is
    // logged and counted out.
    platform::async::Task<void> updateCache() override;
    // The path provider never changes, so this needs no turn on the actor.
    platform::async::Task<std::string> interactionImagesRoot() override;

  private:
    // The text itself when a page may have it fetched: https on the asset host, under the interaction-type
    // prefix, with a last path component, no dot segment and no encoded separator. Throws
    // ImagesCacheError::unsupportedRemoteImageUrl with the text otherwise.
    std::string validateRemoteImageURL(const std::string& url) const;
    ImagesCacheDownloader downloader() const;
    // The newest file of interactionImagesRoot that holds the picture at `url` (validated) under any tag:
    // named for the URL and the tag stored on it (`attributeName`), or for the URL alone when it carries
    // none. Looks at the folder's files of the URL's extension only.
    std::optional<std::filesystem::path> earlierCopy(const std::string& url,
                                                     const std::string& attributeName) const;

    std::string assetOrigin_;
    Required required_;
    const std::shared_ptr<platform::log::LogHandler> logHandler_;
    platform::async::Strand strand_;
    // On the strand: until when the host counts as silent (see kSilentHostMemory).
    std::optional<std::chrono::steady_clock::time_point> hostSilentUntil_;
};

}  // namespace tavit::addin::imagescache
