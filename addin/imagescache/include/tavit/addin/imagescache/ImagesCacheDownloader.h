// Fetches the pictures of the images cache from the asset host, each into its one file. A file is fetched
// only when it is missing or when the server's ETag differs from the one stored on the file as an extended
// attribute; the body goes to a temporary file beside the destination that replaces it only once a 2xx
// answer of a picture type has arrived whole and carries its tag, so a failed or refused download leaves
// an earlier file in place.
//
// Every operation runs on the pool given to the initialiser, never on the caller's actor; the caller
// resumes on its own executor. The downloader holds constants only, and any number of its operations may
// run at once; it must outlive the tasks of its member operations.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tavit/addin/imagescache/ImagesPathProvider.h"
#include "tavit/addin/models/InteractionType.h"
#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"
#include "tavit/http/Session.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::imagescache {

// "image/png", "image/svg+xml; charset=utf-8" ...: a picture type, whatever its parameters. The cache keeps
// answers of these types only.
bool isPictureContentType(const std::optional<std::string>& contentType);

class ImagesCacheDownloader {
  public:
    // `assetOrigin`: "https://host" (a port may follow) of the asset host.
    ImagesCacheDownloader(ImagesPathProvider pathProvider, const std::string& assetOrigin,
                          platform::http::Session session, platform::async::Executor& pool,
                          platform::log::Logger log = platform::log::Logger("ImagesCacheDownloader"));

    const platform::log::Logger log;
    const ImagesPathProvider pathProvider;
    // Holds the ETag under which a file was fetched, exactly as the server sent it. Extended attributes
    // that a user's program may set live in the "user." namespace here.
    const std::string TAVIT_ATTR_ETAG = "user.com.tavit.etag";
    const std::string MIBBO_LAPTOP_IMAGE_URL;
    const std::string INFO_WHITE_URL;
    const std::string TAVIT_LOGO_GREEN_URL;
    const std::string TAVIT_LOGO_WHITE_URL;
    const std::string QR_CODE_URL;
    const std::string CHECK_URL;
    const std::string DOUBLE_CHEVRON_DOWN_URL;
    const std::string DOUBLE_CHEVRON_UP_URL;
    const std::string EYE_URL;
    const std::string EYE_OFF_URL;
    const std::string LOCK_CLOSED_URL;
    const std::string LOCK_OPEN_URL;
    const std::string RESET_URL;
    const std::string TAVIT_ICON_URL;

    // True when the picture at `url` is at `destination` and current afterwards. Throws on every failure:
    // a GET that fails or is not answered 2xx (downloadFailure), an attribute that cannot be read or
    // written (std::system_error).
    platform::async::Task<bool> downloadImageToCache(std::string url,
                                                     std::filesystem::path destination) const;

    // One per fixed picture: true when it is present and current afterwards, false after a logged
    // failure. They never throw but for cancellation.
    platform::async::Task<bool> downloadMibboLaptopImage() const;
    platform::async::Task<bool> downloadInfoImage() const;
    platform::async::Task<bool> downloadTavitLogoGreen() const;
    platform::async::Task<bool> downloadTavitLogoWhite() const;
    platform::async::Task<bool> downloadPresenterQrCode() const;
    platform::async::Task<bool> downloadPresenterCheck() const;
    platform::async::Task<bool> downloadPresenterDoubleChevronDown() const;
    platform::async::Task<bool> downloadPresenterDoubleChevronUp() const;
    platform::async::Task<bool> downloadPresenterEye() const;
    platform::async::Task<bool> downloadPresenterEyeOff() const;
    platform::async::Task<bool> downloadPresenterLockClosed() const;
    platform::async::Task<bool> downloadPresenterLockOpen() const;
    platform::async::Task<bool> downloadPresenterReset() const;
    platform::async::Task<bool> downloadPresenterTavitIcon() const;

    // As the fixed pictures, for the type's picture in interactionImagesRoot.
    platform::async::Task<bool> downloadInteractionImage(models::InteractionType type) const;

    // The ETag of a 2xx answer to a HEAD request for `url`; nothing when there is no answer, another
    // status, or no ETag. Never throws but for cancellation.
    platform::async::Task<std::optional<std::string>> remoteETag(std::string url) const;

    // What a HEAD request for a picture's URL learnt: whether an answer came at all, and the ETag of a 2xx
    // answer.
    struct ETagProbe {
        bool answered = false;
        std::optional<std::string> eTag;
    };
    // remoteETag(), telling no answer from one without a tag; the request ends, unanswered, at `bound`.
    // Never throws but for cancellation.
    platform::async::Task<ETagProbe> probeETag(std::string url, std::chrono::milliseconds bound) const;

  private:
    platform::async::Task<bool> downloadLogged(std::string url, std::filesystem::path destination,
                                               std::string failureText) const;
    platform::async::Task<void> fetch(std::string url, std::filesystem::path destination) const;

    std::string assetOrigin_;
    platform::http::Session session_;
    platform::async::Executor* pool_;
};

}  // namespace tavit::addin::imagescache
