// An images cache for the bridge tests: pictures live in `root` (files exist only where a test writes
// them), remote pictures are answered with one fixed file or refused, and every request is noted in
// `calls` ("type OpenText", "url <url>", "update").
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tavit/addin/imagescache/ImagesCacheInterface.h"

namespace tavit::addin::bridges::testing {

class FakeImagesCache final : public imagescache::ImagesCacheInterface {
  public:
    explicit FakeImagesCache(std::string root = "/cache") : root(std::move(root)) {}

    std::string root;
    std::exception_ptr refusal;
    // Runs inside updateCache(), e.g. to write the pictures it would download.
    std::function<void()> onUpdate;
    // Runs while a picture is looked up, where the real cache suspends the caller.
    std::function<void()> onLookup;
    std::vector<std::string> calls;

    platform::async::Task<std::string> interactionImagePath(models::InteractionType type) override {
        calls.push_back("type " + std::string(models::rawValue(type)));
        if (onLookup)
            onLookup();
        co_return root + "/" + std::string(models::imageName(type)) + ".svg";
    }
    platform::async::Task<std::string> imagePath(std::string url) override {
        calls.push_back("url " + url);
        if (refusal)
            std::rethrow_exception(refusal);
        co_return root + "/0123abcd.png";
    }
    platform::async::Task<void> updateCache() override {
        calls.push_back("update");
        if (onUpdate)
            onUpdate();
        co_return;
    }
    platform::async::Task<std::string> interactionImagesRoot() override { co_return root; }
    platform::async::Task<bool> arePresenterViewImagesCached() override {
        calls.push_back("presenter images");
        co_return presenterImagesCached;
    }
    bool presenterImagesCached = true;
};

}  // namespace tavit::addin::bridges::testing
