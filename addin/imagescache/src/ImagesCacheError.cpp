/*
 * Builds the error for a refused picture URL, with the URL quoted inside its message.
 */
#include "tavit/addin/imagescache/ImagesCacheError.h"

#include <utility>

namespace tavit::addin::imagescache {

ImagesCacheError ImagesCacheError::unsupportedRemoteImageUrl(std::string url) {
    return ImagesCacheError(Case::unsupportedRemoteImageUrl, std::move(url));
}

// The base is initialised first, so the message copies url before url_ takes it.
ImagesCacheError::ImagesCacheError(Case kind, std::string url)
    : std::runtime_error("unsupportedRemoteImageUrl(\"" + url + "\")"), kind_(kind), url_(std::move(url)) {}

}  // namespace tavit::addin::imagescache
