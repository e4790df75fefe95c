#include "tavit/addin/imagescache/ImagesPathProvider.h"

#include "tavit/addin/imagescache/ImagesCacheError.h"
#include "tavit/addin/imagescache/Sha256Digest.h"
#include "tavit/url/Url.h"

namespace tavit::addin::imagescache {

ImagesPathProvider ImagesPathProvider::inAddinFolder(const std::filesystem::path& addinFolder) {
    return {addinFolder / "interaction-types-cache", addinFolder / "presenter-view-cache"};
}

bool isCacheableExtension(std::string_view extension) {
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
        key += '\n';
        key += *variant;
    }
    return interactionImagesRoot / (sha256HexDigest(key) + "." + extension);
}

}  // namespace tavit::addin::imagescache
