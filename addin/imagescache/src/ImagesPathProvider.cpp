/*
 * Derives the local names of cached pictures and judges whether a file on disk can serve as one. A
 * name depends only on the URL text, the variant and the URL's extension, so the same input leads
 * to the same file on each run.
 */
#include "tavit/addin/imagescache/ImagesPathProvider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavit/addin/imagescache/ImagesCacheError.h"
#include "tavit/addin/imagescache/Sha256Digest.h"
#include "tavit/url/Url.h"

namespace tavit::addin::imagescache {

ImagesPathProvider ImagesPathProvider::inAddinFolder(const std::filesystem::path& addinFolder) {
    return {addinFolder / "interaction-types-cache", addinFolder / "presenter-view-cache"};
}

bool isUsableCachedPicture(const std::filesystem::path& file) {
    // Opened without following a link and without waiting on a FIFO; then the object opened is examined,
    // not the name, which could be swapped in between.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A missing file, a symbolic link and a file without read permission all end here.
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    return regular;
}

bool isCacheableExtension(std::string_view extension) {
    // Refuses a URL path without an extension, which would leave the name ending in a dot.
    if (extension.empty() || extension.size() > 10) {
        return false;
    }
    for (const char c : extension) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) {
            return false;
        }
    }
    return true;
}

std::filesystem::path ImagesPathProvider::cachedImageURL(const std::string& remoteURL,
                                                         const std::optional<std::string>& variant) const {
    const std::optional<platform::url::Url> url = platform::url::Url::parse(remoteURL);
    if (!url) {
        throw ImagesCacheError::unsupportedRemoteImageUrl(remoteURL);
    }
    const std::string extension = url->path_extension();
    if (!isCacheableExtension(extension)) {
        throw ImagesCacheError::unsupportedRemoteImageUrl(remoteURL);
    }
    std::string key = remoteURL;
    if (variant) {
        // The line feed keeps the two parts apart: without it, "x.png?v=1" with variant "2" and
        // "x.png?v=12" with none would share one file.
        key += '\n';
        key += *variant;
    }
    return interactionImagesRoot / (sha256HexDigest(key) + "." + extension);
}

}  // namespace tavit::addin::imagescache
