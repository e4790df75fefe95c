// Why the images cache refuses a request before fetching anything.
#pragma once

#include <stdexcept>
#include <string>

namespace tavit::addin::imagescache {

class ImagesCacheError : public std::runtime_error {
  public:
    enum class Case { unsupportedRemoteImageUrl };

    // The URL text exactly as the caller passed it.
    static ImagesCacheError unsupportedRemoteImageUrl(std::string url);

    Case kind() const noexcept { return kind_; }
    const std::string& url() const noexcept { return url_; }
    std::string description() const { return what(); }

  private:
    ImagesCacheError(Case kind, std::string url);

    Case kind_;
    std::string url_;
};

}  // namespace tavit::addin::imagescache
