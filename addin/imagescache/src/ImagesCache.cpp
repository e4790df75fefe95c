/*
 * Turns picture requests into local file paths and goes to the network only where the files on
 * disk do not settle the matter. Requests that look at or fetch pictures hop to the cache's strand
 * first, then hand the HTTP work to a short-lived downloader that runs on the pool. A picture
 * given by URL is validated, probed for its ETag and kept under a name made from URL and tag, so a
 * changed picture gets a new file. The imagePath calls share hostSilentUntil_: while it lies
 * ahead, an earlier copy is served without a probe.
 */
#include "tavit/addin/imagescache/ImagesCache.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tavit/addin/imagescache/ImagesCacheError.h"
#include "tavit/async/SequenceCheck.h"
#include "tavit/async/WhenAll.h"
#include "tavit/files/ExtendedAttributes.h"
#include "tavit/url/Url.h"

namespace tavit::addin::imagescache {

namespace {

namespace async = platform::async;

// These names must match the files that updateCache's presenter downloads write; a name that none
// of them writes would keep arePresenterViewImagesCached at false.
constexpr std::array<std::string_view, 10> kPresenterViewIcons{
    "qr-code.png", "check.png",      "double-chevron-down.png", "double-chevron-up.png",
    "eye.png",     "eye-off.png",    "lock-closed.png",         "lock-open.png",
    "reset.png",   "tavit-icon.png",
};

platform::log::Logger makeLogger(std::string label,
                                 const std::shared_ptr<platform::log::LogHandler>& handler) {
    return handler ? platform::log::Logger(std::move(label), handler)
                   : platform::log::Logger(std::move(label));
}

// An origin that does not parse, or has no host, gives an empty string. validateRemoteImageURL
// compares this host with that of a picture URL; both come from the same parser, so they have the
// same form.
std::string hostOf(const std::string& origin) {
    const std::optional<platform::url::Url> url = platform::url::Url::parse(origin);
    return url && url->host() ? *url->host() : std::string();
}

// Only the first text is folded, so the second must already be lower case: "%2F" matches "%2f",
// but not the other way round. The lengths must agree too, so a cut-off "%2" at the end of a path
// is no match.
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerCase) {
    return std::equal(text.begin(), text.end(), lowerCase.begin(), lowerCase.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// A path the asset host would read as leaving the prefix, or as another file than it shows: a "." or ".."
// segment (encoded or not) or an encoded slash or backslash.
bool mayLeaveItsFolder(const std::string& path) {
    for (std::size_t at = path.find('%'); at != std::string::npos; at = path.find('%', at + 1)) {
        const std::string_view escape = std::string_view(path).substr(at, 3);
        if (equalsIgnoringAsciiCase(escape, "%2f") || equalsIgnoringAsciiCase(escape, "%5c")) {
            return true;
        }
    }
    // The bound is inclusive so that the last segment is looked at even when it is empty; setting
    // start to end + 1 then ends the loop.
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = std::string_view(path).substr(start, end - start);
        // Matches the segment dot by dot, raw or encoded. For ".%2E" against "..", the raw dot
        // moves read to 1, the escape moves it to 4, and two dots are matched at the segment's
        // end, so the path is refused.
        for (const std::string_view dots : {".", ".."}) {
            std::size_t read = 0;
            std::size_t matched = 0;
            while (read < segment.size() && matched < dots.size()) {
                if (segment[read] == '.') {
                    read += 1;
                } else if (equalsIgnoringAsciiCase(segment.substr(read, 3), "%2e")) {
                    read += 3;
                } else {
                    break;
                }
                ++matched;
            }
            // Both ends must be reached together: "..." leaves one character unread and an empty
            // segment matches no dot, so neither counts as a dot segment.
            if (read == segment.size() && matched == dots.size()) {
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

// Members are initialised in the order the class declares them. The logger must read
// optional.logHandler before logHandler_ moves it away, and strand_ takes its pool from required_,
// which has to be set by then.
ImagesCache::ImagesCache(ImagesPathProvider provider, const std::string& assetOrigin, Required required,
                         Optional optional)
    : log(makeLogger("ImagesCache", optional.logHandler)),
      pathProvider(std::move(provider)),
      placeholderInteractionImageHost(hostOf(assetOrigin)),
      assetOrigin_(assetOrigin),
      required_(std::move(required)),
      logHandler_(std::move(optional.logHandler)),
      strand_(required_.pool, "ImagesCache") {}

// Callers keep the result in a local until the awaited call has ended, because the downloader's
// coroutines read its members while they run.
ImagesCacheDownloader ImagesCache::downloader() const {
    return ImagesCacheDownloader(pathProvider, assetOrigin_, required_.session, required_.pool,
                                 makeLogger("ImagesCacheDownloader", logHandler_));
}

async::Task<std::string> ImagesCache::interactionImagePath(models::InteractionType type) {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    // downloadInteractionImage builds the same name from the type, so the file it writes is the
    // one returned here.
    const std::filesystem::path file =
        pathProvider.interactionImagesRoot / (std::string(models::imageName(type)) + ".svg");
    // A usable file is returned as it is; the server is not asked whether it has changed.
    if (!isUsableCachedPicture(file)) {
        const ImagesCacheDownloader fetcher = downloader();
        // The result can be dropped because downloadLogged has already logged a failure.
        co_await fetcher.downloadInteractionImage(type);
    }
    co_return file.string();
}

async::Task<std::string> ImagesCache::imagePath(std::string url) {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    // Comes before any request, so a refused URL throws without touching the network or the
    // silence memory.
    const std::string accepted = validateRemoteImageURL(url);
    const ImagesCacheDownloader fetcher = downloader();
    // While the host counts as silent, a cached copy spares the caller the wait for another probe.
    // Without a copy the call goes on and probes again.
    if (hostSilentUntil_ && std::chrono::steady_clock::now() < *hostSilentUntil_) {
        if (std::optional<std::filesystem::path> copy = earlierCopy(accepted, fetcher.TAVIT_ATTR_ETAG)) {
            co_return copy->string();
        }
    }
    const ImagesCacheDownloader::ETagProbe probe = co_await fetcher.probeETag(
        accepted, std::chrono::duration_cast<std::chrono::milliseconds>(kCachedPictureCheckBound));
    // The probe works on the pool, but hostSilentUntil_ is shared by the calls on this cache and
    // is changed only on the strand.
    TAVIT_CHECK_ON(strand_);
    // An answer with an error status also ends the silence, since it shows that the host replies.
    if (probe.answered) {
        hostSilentUntil_.reset();
    } else {
        hostSilentUntil_ = std::chrono::steady_clock::now() + kSilentHostMemory;
        // A slow or absent host: the copy the cache has serves, as it would have with a host that answers
        // the same tag. Without one, the picture is fetched within the request's own time-out.
        if (std::optional<std::filesystem::path> copy = earlierCopy(accepted, fetcher.TAVIT_ATTR_ETAG)) {
            co_return copy->string();
        }
    }
    const std::optional<std::string>& eTag = probe.eTag;
    // With a tag the name depends on URL and tag, so a new tag leads to a file that does not exist
    // yet. Without one it depends on the URL alone.
    const std::filesystem::path file = pathProvider.cachedImageURL(accepted, eTag);
    // Without a tag, the name says nothing about the file's age, so an existing file is left to
    // downloadImageToCache to check.
    if (eTag && isUsableCachedPicture(file)) {
        co_return file.string();
    }
    co_await fetcher.downloadImageToCache(accepted, file);
    co_return file.string();
}

// Finds the newest cached picture of the URL without the network. A digest cannot be turned back
// into a URL, so each candidate's name is worked out again from the URL and the tag stored on the
// file, then compared. Gives nothing when no file fits.
std::optional<std::filesystem::path> ImagesCache::earlierCopy(const std::string& url,
                                                              const std::string& attributeName) const {
    const std::filesystem::path untagged = pathProvider.cachedImageURL(url, std::nullopt);
    const std::filesystem::path extension = untagged.extension();
    std::optional<std::filesystem::path> newest;
    std::filesystem::file_time_type newestTime;
    std::error_code error;
    // The error-code forms do not throw: a missing folder skips the loop, and an error midway ends
    // the scan with the best copy found so far.
    for (std::filesystem::directory_iterator entry(pathProvider.interactionImagesRoot, error), end;
         !error && entry != end; entry.increment(error)) {
        const std::filesystem::path& file = entry->path();
        // Only names the digest rule makes: 64 digits and the URL's extension.
        if (file.extension() != extension || file.stem().string().size() != 64) {
            continue;
        }
        // The result has two layers: the outer one fails when the attribute cannot be read, the
        // inner one is empty when the file has none.
        const auto attribute = platform::files::read_extended_attribute(file, attributeName);
        if (!attribute) {
            continue;
        }
        // A file tagged "v2" fits only if its name is the digest of the URL, a line feed and "v2";
        // an untagged one only if it is the digest of the URL alone. Pictures of other URLs drop
        // out here, even with an equal tag.
        const std::filesystem::path named =
            *attribute ? pathProvider.cachedImageURL(url, **attribute) : untagged;
        if (named != file || !isUsableCachedPicture(file)) {
            continue;
        }
        std::error_code timeError;
        const std::filesystem::file_time_type written = std::filesystem::last_write_time(file, timeError);
        // newestTime is read only once newest is set. Of two files with equal times, the one met
        // first stays.
        if (!timeError && (!newest || written > newestTime)) {
            newest = file;
            newestTime = written;
        }
    }
    return newest;
}

async::Task<bool> ImagesCache::arePresenterViewImagesCached() {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    for (const std::string_view icon : kPresenterViewIcons) {
        // Presence is enough here; updateCache is what compares the icons with the server.
        if (!isUsableCachedPicture(pathProvider.presenterViewImagesRoot / icon)) {
            co_return false;
        }
    }
    co_return true;
}

async::Task<std::string> ImagesCache::interactionImagesRoot() {
    co_return pathProvider.interactionImagesRoot.string();
}

async::Task<void> ImagesCache::updateCache() {
    co_await async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    const ImagesCacheDownloader fetcher = downloader();
    std::vector<async::Task<bool>> downloads;
    downloads.push_back(fetcher.downloadTavitLogoGreen());
    downloads.push_back(fetcher.downloadTavitLogoWhite());
    downloads.push_back(fetcher.downloadInfoImage());
    downloads.push_back(fetcher.downloadMibboLaptopImage());
    downloads.push_back(fetcher.downloadPresenterQrCode());
    downloads.push_back(fetcher.downloadPresenterCheck());
    downloads.push_back(fetcher.downloadPresenterDoubleChevronDown());
    downloads.push_back(fetcher.downloadPresenterDoubleChevronUp());
    downloads.push_back(fetcher.downloadPresenterEye());
    downloads.push_back(fetcher.downloadPresenterEyeOff());
    downloads.push_back(fetcher.downloadPresenterLockClosed());
    downloads.push_back(fetcher.downloadPresenterLockOpen());
    downloads.push_back(fetcher.downloadPresenterReset());
    downloads.push_back(fetcher.downloadPresenterTavitIcon());
    // The tasks use fetcher, so they must all be finished before it goes out of scope. An ordinary
    // failure arrives as false and does not keep the other results from being counted.
    const std::vector<bool> results = co_await async::when_all(std::move(downloads));
    TAVIT_CHECK_ON(strand_);
    // Pictures that were already current count as well, since their downloads also return true:
    // with 2 failures among the 14, the log says 12.
    const auto count = std::count(results.begin(), results.end(), true);
    log.info("Cached image assets. Count = " + std::to_string(count));
}

// The prefix test stands before back(), and a path ending in a slash is refused because it names
// no file. The text is returned unchanged, as its exact characters go into the cached file's name.
std::string ImagesCache::validateRemoteImageURL(const std::string& text) const {
    const std::optional<platform::url::Url> url = platform::url::Url::parse(text);
    const bool accepted = url && url->scheme() == "https" && url->host() &&
                          *url->host() == placeholderInteractionImageHost &&
                          url->path().starts_with(placeholderInteractionImagePathPrefix) &&
                          url->path().back() != '/' && !mayLeaveItsFolder(url->path());
    if (!accepted) {
        throw ImagesCacheError::unsupportedRemoteImageUrl(text);
    }
    return text;
}

}  // namespace tavit::addin::imagescache
