/*
 * Fetches pictures over HTTP on the pool and stores each one's ETag, if it has one, as an extended
 * attribute of the file, so that a later HEAD request can show whether the file is still current.
 * The fixed and per-type downloads go through downloadLogged, which turns a failure into a log
 * entry and false; downloadImageToCache lets errors reach its caller. Both rely on fetch, which
 * writes a side file and renames it into place. The error handlers pass cancellation on and do not
 * report it as a failed download.
 */
#include "tavit/addin/imagescache/ImagesCacheDownloader.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <gsl/util>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "tavit/async/SequenceCheck.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/files/ExtendedAttributes.h"
#include "tavit/http/HttpError.h"
#include "tavit/text/Codec.h"
#include "tavit/text/Quote.h"

namespace tavit::addin::imagescache {

namespace {

namespace async = platform::async;
namespace http = platform::http;
using common::logmeta::LoggerMetadataKey;

// The origin goes in front and a file name behind with no separator added, so these paths need
// their slashes at both ends.
constexpr const char* kPlaceholderPath = "/integrations/images/placeholder-slide/";
constexpr const char* kPresenterViewPath = "/integrations/images/presenter-view/";
constexpr const char* kInteractionTypesPath = "/integrations/images/placeholder-slide/interaction-types/";

// The type is local to this source file, so code elsewhere can catch it only through a base such
// as std::runtime_error.
class ImagesCacheDownloaderError : public std::runtime_error {
  public:
    static ImagesCacheDownloaderError downloadFailure(const std::string& message) {
        return ImagesCacheDownloaderError(message);
    }

  private:
    explicit ImagesCacheDownloaderError(const std::string& message) : std::runtime_error(message) {}
};

bool isCancellation(const http::HttpError& error) {
    return error.cancelled();
}

// The answer to a HEAD request, whatever its status; nothing when no answer came (within `bound`, when
// given).
async::Task<std::optional<http::Response>> head(http::Session session, std::string url,
                                                std::optional<std::chrono::milliseconds> bound = {}) {
    // Session and URL are taken by value, so they live in the coroutine's frame for as long as the
    // request is under way.
    http::Request request;
    request.method = "HEAD";
    request.url = std::move(url);
    request.total_timeout = bound;
    try {
        co_return co_await session.send(std::move(request));
    } catch (const http::HttpError& error) {
        // A cancelled request must not look like a missing answer: probeETag would report the host
        // as silent, and the cache would remember that.
        if (isCancellation(error)) {
            throw;
        }
    }
    co_return std::nullopt;
}

// Pictures are small; the cache holds nothing else.
constexpr std::size_t kLongestPicture = 8 * 1024 * 1024;
constexpr std::chrono::seconds kPictureTotalTimeout{60};

// Only a successful answer speaks for the picture: the ETag of an error page is not the picture's.
std::optional<std::string> eTagOf(const http::Response& response) {
    // A 404 that carries an ETag therefore gives nothing, just like a 200 without one.
    if (!http::successful(response.status)) {
        return std::nullopt;
    }
    return response.headers.get("ETag");
}

}  // namespace

// Accepts "image/png" and "Image/PNG; q=1", and refuses a missing type, "text/html" and a bare
// "image/". Only the prefix is compared and the subtype merely has to be there, so the picture
// format is not checked.
bool isPictureContentType(const std::optional<std::string>& contentType) {
    if (!contentType) {
        return false;
    }
    const std::string_view type(*contentType);
    constexpr std::string_view kImage = "image/";
    // Also guarantees that the character after the slash exists when it is read below.
    if (type.size() <= kImage.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kImage.size(); ++i) {
        // The cast matters because std::tolower is undefined for negative values, which a plain
        // char can hold.
        if (std::tolower(static_cast<unsigned char>(type[i])) != kImage[i]) {
            return false;
        }
    }
    // Catches a type with parameters but no subtype, such as "image/;q=1".
    const char first = type[kImage.size()];
    return first != ';' && first != ' ';
}

// The fixed URLs are put together once here, while those of interaction types are built on demand
// from assetOrigin_. The pool is kept as a pointer, so it must outlive the downloader and its
// running tasks.
ImagesCacheDownloader::ImagesCacheDownloader(ImagesPathProvider pathProvider, const std::string& assetOrigin,
                                             http::Session session, async::Executor& pool,
                                             platform::log::Logger logger)
    : log(std::move(logger)),
      pathProvider(std::move(pathProvider)),
      MIBBO_LAPTOP_IMAGE_URL(assetOrigin + kPlaceholderPath + "mibbo-laptop.svg"),
      INFO_WHITE_URL(assetOrigin + kPlaceholderPath + "info-white.svg"),
      TAVIT_LOGO_GREEN_URL(assetOrigin + kPlaceholderPath + "tavit-logo.svg"),
      TAVIT_LOGO_WHITE_URL(assetOrigin + kPlaceholderPath + "tavit-logo-white.svg"),
      QR_CODE_URL(assetOrigin + kPresenterViewPath + "qr-code.png"),
      CHECK_URL(assetOrigin + kPresenterViewPath + "check.png"),
      DOUBLE_CHEVRON_DOWN_URL(assetOrigin + kPresenterViewPath + "double-chevron-down.png"),
      DOUBLE_CHEVRON_UP_URL(assetOrigin + kPresenterViewPath + "double-chevron-up.png"),
      EYE_URL(assetOrigin + kPresenterViewPath + "eye.png"),
      EYE_OFF_URL(assetOrigin + kPresenterViewPath + "eye-off.png"),
      LOCK_CLOSED_URL(assetOrigin + kPresenterViewPath + "lock-closed.png"),
      LOCK_OPEN_URL(assetOrigin + kPresenterViewPath + "lock-open.png"),
      RESET_URL(assetOrigin + kPresenterViewPath + "reset.png"),
      TAVIT_ICON_URL(assetOrigin + kPresenterViewPath + "tavit-icon.png"),
      assetOrigin_(assetOrigin),
      session_(std::move(session)),
      pool_(&pool) {}

// Keeps a usable file whose stored tag equals the server's and fetches the picture in the other
// cases. It returns true or throws; false comes only from downloadLogged.
async::Task<bool> ImagesCacheDownloader::downloadImageToCache(std::string url,
                                                              std::filesystem::path destination) const {
    co_await async::switch_to(*pool_);
    TAVIT_CHECK_ON(*pool_);
    if (isUsableCachedPicture(destination)) {
        // No answer to the HEAD request is not yet a failure: control falls through to fetch,
        // which either gets the picture or throws.
        if (const std::optional<http::Response> answer = co_await head(session_, url)) {
            const std::optional<std::string> remoteETag = eTagOf(*answer);
            // A file whose attributes cannot be read at all fails the download with the system's error.
            const std::optional<std::string> attribute =
                platform::files::read_extended_attribute(destination, TAVIT_ATTR_ETAG).value();
            // A picture whose answer had no ETag is stored without the attribute, so it ends up
            // here and is downloaded again on each call.
            if (!attribute) {
                log.warning("Extended attribute '" + TAVIT_ATTR_ETAG + "' not found on file '" +
                            destination.filename().string() + "', redownloading it.");
            } else {
                std::optional<std::string> storedETag;
                // Stored bytes that are not valid UTF-8 are treated as no tag, so they cannot
                // match one the server sends.
                if (platform::text::is_valid_utf8(*attribute)) {
                    storedETag = *attribute;
                }
                // The tags are compared as plain text: stored "v1" against remote "v1" keeps the
                // file, against "v2" or a weak W/"v1" it is fetched anew. An error status gives no
                // remote tag, which also differs from a stored one.
                if (remoteETag == storedETag) {
                    co_return true;
                }
            }
        }
    }
    co_await fetch(url, destination);
    co_return true;
}

// Leaves either the complete new picture at the destination or whatever was there before. Failures
// are thrown, and the caller decides whether to log them.
async::Task<void> ImagesCacheDownloader::fetch(std::string url, std::filesystem::path destination) const {
    // The failures found below share this text, so a log entry names the URL but not the step that
    // failed.
    const std::string failure = "Failed to download file '" + url + "' to local cache.";
    std::error_code folderError;
    // The return value is ignored because it is false for a folder that already exists; only the
    // error code tells of a failure.
    std::filesystem::create_directories(destination.parent_path(), folderError);
    if (folderError) {
        throw ImagesCacheDownloaderError::downloadFailure(failure);
    }
    // The answer lands beside the picture and replaces it only once it is known to be a picture and
    // carries its tag; anything else leaves the earlier file as it was.
    std::filesystem::path partial = destination;
    // Appends to the whole name, as in "eye.png.download". The side file stays in the
    // destination's folder, so the rename does not cross file systems, and its last extension
    // keeps earlierCopy from taking it for a picture.
    partial += ".download";
    // Runs on each way out, exceptions and cancellation included. After a successful rename there
    // is nothing left under this name, and removing a missing file is no error.
    const auto discard = gsl::finally([&partial] {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
    });
    http::Request request = http::Request::get(url);
    // Allows 8 * 1024 * 1024 = 8388608 bytes and, on the next line, 60 seconds for the whole
    // exchange, so that neither a huge body nor a slow host keeps a download going without end.
    request.max_body_size = kLongestPicture;
    request.total_timeout = kPictureTotalTimeout;
    http::Response response;
    try {
        response = co_await session_.download(std::move(request), partial, &http::successful);
    } catch (const http::HttpError& error) {
        // Passed on as it is, because downloadLogged recognises a cancellation by this type;
        // wrapped, it would be logged as a failed download.
        if (isCancellation(error)) {
            throw;
        }
        throw ImagesCacheDownloaderError::downloadFailure(failure);
    }
    // A web page sent with a success status would otherwise take the picture's place.
    if (!isPictureContentType(response.headers.get("Content-Type"))) {
        throw ImagesCacheDownloaderError::downloadFailure(failure);
    }
    // The tag is written before the rename, so the picture does not appear under its final name
    // without it; the attribute belongs to the file and moves along. An answer without a tag is
    // accepted and stored untagged.
    if (const std::optional<std::string> eTag = response.headers.get("ETag")) {
        if (!platform::files::write_extended_attribute(partial, TAVIT_ATTR_ETAG, *eTag)) {
            // A tag the file system cannot keep (too long ...): the earlier picture stays.
            throw ImagesCacheDownloaderError::downloadFailure(failure);
        }
    }
    std::error_code renamed;
    // Replaces an existing entry in one step, so a reader finds the old picture or the new one,
    // not a half-written file. If the entry is a symbolic link, the link itself is replaced, not
    // its target.
    std::filesystem::rename(partial, destination, renamed);
    if (renamed) {
        throw ImagesCacheDownloaderError::downloadFailure(failure);
    }
}

// Lets updateCache and interactionImagePath carry on after a failed picture: errors derived from
// std::exception become a log entry and false, while cancellation still stops the caller.
async::Task<bool> ImagesCacheDownloader::downloadLogged(std::string url, std::filesystem::path destination,
                                                        std::string failureText) const {
    co_await async::switch_to(*pool_);
    TAVIT_CHECK_ON(*pool_);
    std::string description;
    try {
        // The await has to stand inside the try block, since the download's exceptions surface
        // there.
        co_return co_await downloadImageToCache(std::move(url), std::move(destination));
    } catch (const async::TaskCancelled&) {
        // Cancellation can arrive in two forms, as TaskCancelled or as an HttpError with its
        // cancelled flag set, and both are passed on.
        throw;
    } catch (const http::HttpError& error) {
        if (isCancellation(error)) {
            throw;
        }
        description = platform::text::quote(error.what());
    } catch (const std::exception& error) {
        description = platform::text::quote(error.what());
    }
    // The quoted description goes into the message and into the metadata, so the error can also be
    // read as a field of its own.
    log.error(failureText + " ERROR=" + description,
              common::logmeta::metadata({{LoggerMetadataKey::error, description}}));
    co_return false;
}

// Not a coroutine itself: it hands on downloadLogged's task, which works with this object, so the
// downloader must live until that task is done. The other fixed downloads follow the same pattern.
async::Task<bool> ImagesCacheDownloader::downloadMibboLaptopImage() const {
    return downloadLogged(MIBBO_LAPTOP_IMAGE_URL, pathProvider.interactionImagesRoot / "mibbo-laptop.svg",
                          "Failed to cache Mibbo-laptop image");
}

async::Task<bool> ImagesCacheDownloader::downloadInfoImage() const {
    return downloadLogged(INFO_WHITE_URL, pathProvider.interactionImagesRoot / "info-white.svg",
                          "Failed to cache info image");
}

async::Task<bool> ImagesCacheDownloader::downloadTavitLogoGreen() const {
    return downloadLogged(TAVIT_LOGO_GREEN_URL, pathProvider.interactionImagesRoot / "tavit-logo.svg",
                          "Failed to cache Tavit logo image");
}

// Shares its failure text with the green logo; when fetch fails, the URL in the error description
// tells the two apart.
async::Task<bool> ImagesCacheDownloader::downloadTavitLogoWhite() const {
    return downloadLogged(TAVIT_LOGO_WHITE_URL, pathProvider.interactionImagesRoot / "tavit-logo-white.svg",
                          "Failed to cache Tavit logo image");
}

// This and the following presenter icons go into presenterViewImagesRoot, the folder that
// arePresenterViewImagesCached looks in.
async::Task<bool> ImagesCacheDownloader::downloadPresenterQrCode() const {
    return downloadLogged(QR_CODE_URL, pathProvider.presenterViewImagesRoot / "qr-code.png",
                          "Failed to cache presenter view icon QR code");
}

async::Task<bool> ImagesCacheDownloader::downloadPresenterCheck() const {
    return downloadLogged(CHECK_URL, pathProvider.presenterViewImagesRoot / "check.png",
                          "Failed to cache presenter view icon Check");
}

async::Task<bool> ImagesCacheDownloader::downloadPresenterDoubleChevronDown() const {
    return downloadLogged(DOUBLE_CHEVRON_DOWN_URL,
                          pathProvider.presenterViewImagesRoot / "double-chevron-down.png",
                          "Failed to cache presenter view icon DoubleChevronDown");
}

async::Task<bool> ImagesCacheDownloader::downloadPresenterDoubleChevronUp() const {
    return downloadLogged(DOUBLE_CHEVRON_UP_URL,
                          pathProvider.presenterViewImagesRoot / "double-chevron-up.png",
                          "Failed to cache presenter view icon DoubleChevronUp");
}

async::Task<bool> ImagesCacheDownloader::downloadPresenterEye() const {
    return downloadLogged(EYE_URL, pathProvider.presenterViewImagesRoot / "eye.png",
                          "Failed to cache presenter view icon Eye");
}

async::Task<bool> ImagesCacheDownloader::downloadPresenterEyeOff() const {
    return downloadLogged(EYE_OFF_URL, pathProvider.presenterViewImagesRoot / "eye-off.png",
                          "Failed to cache presenter view icon EyeOff");
}

async::Task<bool> ImagesCacheDownloader::downloadPresenterLockClosed() const {
    return downloadLogged(LOCK_CLOSED_URL, pathProvider.presenterViewImagesRoot / "lock-closed.png",
                          "Failed to cache presenter view icon LockClosed");
}

async::Task<bool> ImagesCacheDownloader::downloadPresenterLockOpen() const {
    return downloadLogged(LOCK_OPEN_URL, pathProvider.presenterViewImagesRoot / "lock-open.png",
                          "Failed to cache presenter view icon LockOpen");
}

async::Task<bool> ImagesCacheDownloader::downloadPresenterReset() const {
    return downloadLogged(RESET_URL, pathProvider.presenterViewImagesRoot / "reset.png",
                          "Failed to cache presenter view icon Reset");
}

async::Task<bool> ImagesCacheDownloader::downloadPresenterTavitIcon() const {
    return downloadLogged(TAVIT_ICON_URL, pathProvider.presenterViewImagesRoot / "tavit-icon.png",
                          "Failed to cache presenter view icon TavitIcon");
}

// One name serves for both the URL and the local file and must stay equal to the one
// interactionImagePath looks for. The log text uses the type's raw value instead of its image
// name.
async::Task<bool> ImagesCacheDownloader::downloadInteractionImage(models::InteractionType type) const {
    const std::string file = std::string(models::imageName(type)) + ".svg";
    return downloadLogged(
        assetOrigin_ + kInteractionTypesPath + file, pathProvider.interactionImagesRoot / file,
        "Failed to cache image for interaction type " + std::string(models::rawValue(type)));
}

// Nothing can mean no answer, an error status or an answer without a tag; probeETag tells the
// first of these apart.
async::Task<std::optional<std::string>> ImagesCacheDownloader::remoteETag(std::string url) const {
    co_await async::switch_to(*pool_);
    TAVIT_CHECK_ON(*pool_);
    const std::optional<http::Response> answer = co_await head(session_, std::move(url));
    co_return answer ? eTagOf(*answer) : std::nullopt;
}

async::Task<ImagesCacheDownloader::ETagProbe> ImagesCacheDownloader::probeETag(
    std::string url, std::chrono::milliseconds bound) const {
    co_await async::switch_to(*pool_);
    TAVIT_CHECK_ON(*pool_);
    const std::optional<http::Response> answer = co_await head(session_, std::move(url), bound);
    // A time-out gives {false, none}, a 404 gives {true, none}, and a 200 with tag "v1" gives
    // {true, "v1"}. ImagesCache marks the host as silent only in the first case.
    co_return ETagProbe{answer.has_value(), answer ? eTagOf(*answer) : std::nullopt};
}

}  // namespace tavit::addin::imagescache
