// Images-cache answers and metadata: the bytes split at NUL into a picture's address (as a page names it),
// the answer's ETag, the answer's Content-Type and the ETag stored on a cached file. The cache's file for
// an address and tag lies directly in its folder, under a name of the digest and a plain extension, the
// same for the same inputs and another for another tag; a type is taken as a picture's only when it is
// "image/..."; a stored tag reads back byte for byte.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "tavit/addin/imagescache/ImagesCacheDownloader.h"
#include "tavit/addin/imagescache/ImagesCacheError.h"
#include "tavit/addin/imagescache/ImagesPathProvider.h"
#include "tavit/files/ExtendedAttributes.h"

namespace {

using namespace tavit::addin::imagescache;

std::vector<std::string> fields(std::string_view text, std::size_t count) {
    std::vector<std::string> parts;
    while (parts.size() + 1 < count) {
        const std::size_t end = text.find('\0');
        if (end == std::string_view::npos)
            break;
        parts.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    parts.emplace_back(text);
    parts.resize(count);
    return parts;
}

std::optional<std::filesystem::path> cached(const ImagesPathProvider& paths, const std::string& url,
                                            const std::optional<std::string>& tag) {
    try {
        return paths.cachedImageURL(url, tag);
    } catch (const ImagesCacheError&) {
        return std::nullopt;
    }
}

bool plainName(const std::string& name) {
    const std::size_t dot = name.find('.');
    if (dot != 64 || name.size() < 66 || name.size() > 75)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (i != dot && std::isalnum(c) == 0)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tavit::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fields(std::string_view(reinterpret_cast<const char*>(data), size), 4);
    const std::string& url = parts[0];
    const std::string& tag = parts[1];
    const std::string& contentType = parts[2];
    const std::string& stored = parts[3];

    const std::filesystem::path root = tavit::fuzz::scratchFolder() / "interaction-types";
    const ImagesPathProvider paths{root, tavit::fuzz::scratchFolder() / "presenter-view"};
    if (const auto file = cached(paths, url, tag)) {
        FUZZ_CHECK(file->parent_path() == root, "a cached picture lies outside its folder");
        FUZZ_CHECK(plainName(file->filename().string()), "a cached picture's name is not digest.extension");
        FUZZ_CHECK(cached(paths, url, tag) == file, "the same address and tag name another file");
        const auto untagged = cached(paths, url, std::nullopt);
        FUZZ_CHECK(untagged && untagged != file, "a tag does not change the file");
        FUZZ_CHECK(cached(paths, url, tag + "x") != file, "another tag names the same file");
    }

    if (isPictureContentType(contentType)) {
        FUZZ_CHECK(contentType.size() > 6, "an empty picture type was taken");
        for (std::size_t i = 0; i < 6; ++i)
            FUZZ_CHECK(std::tolower(static_cast<unsigned char>(contentType[i])) == "image/"[i],
                       "a type that is no picture's was taken");
    }
    FUZZ_CHECK(!isPictureContentType(std::nullopt), "an answer without a type was taken");

    static const std::filesystem::path file = [] {
        const auto path = tavit::fuzz::scratchFolder() / "picture.png";
        std::ofstream(path) << "picture";
        return path;
    }();
    if (!tavit::platform::files::write_extended_attribute(file, "user.com.tavit.etag", stored))
        return 0;  // too long for an attribute, or no attributes on this file system
    const auto read = tavit::platform::files::read_extended_attribute(file, "user.com.tavit.etag");
    FUZZ_CHECK(read && *read == stored, "a stored tag reads back as other bytes");
    return 0;
}
