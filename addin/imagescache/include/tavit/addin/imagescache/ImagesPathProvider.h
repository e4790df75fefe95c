// Where cached pictures live, and the file name of a picture given by URL.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavit::addin::imagescache {

struct ImagesPathProvider {
    // Placeholder-slide pictures: the fixed ones, one per interaction type, and those given by URL.
    std::filesystem::path interactionImagesRoot;
    // The presenter control bar's icons.
    std::filesystem::path presenterViewImagesRoot;

    // The two cache folders of the add-in folder.
    static ImagesPathProvider inAddinFolder(const std::filesystem::path& addinFolder);

    // The file of the picture at `remoteURL` in interactionImagesRoot: the SHA-256 of the URL text (with a
    // line feed and `variant` appended when given) and the URL's extension. The extension is read from
    // the URL's raw last path component and must be 1 to 10 ASCII letters and digits, since it becomes
    // part of a local file name. Throws ImagesCacheError::unsupportedRemoteImageUrl otherwise, or when the
    // text is not a URL.
    std::filesystem::path cachedImageURL(const std::string& remoteURL,
                                         const std::optional<std::string>& variant) const;
};

// Whether `file` may be used as a cached picture: a regular file of its own (a symbolic link, to a file
// outside the cache or not, is none), that this process can open for reading. Anything else is no cache hit
// and is downloaded again, the download replacing the entry itself.
bool isUsableCachedPicture(const std::filesystem::path& file);

// True for an extension fit for a cached file name: 1 to 10 ASCII letters and digits.
bool isCacheableExtension(std::string_view extension);

}  // namespace tavit::addin::imagescache
