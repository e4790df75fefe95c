/*
 * Converts the update manifest to and from a JSON object of four text fields, with the same keys
 * in both directions, so that what one side writes the other can read.
 */
#include "tavit/addin/updates/AddinLibraryUpdateManifest.h"
#include "tavit/common/records/JsonText.h"

#include "tavit/text/DecimalInteger.h"

namespace tavit::addin::updates {

// The build is kept as text and parsed on each call. Text that is no decimal integer gives an
// empty result, which the installer refuses as a build mismatch.
std::optional<std::int64_t> AddinLibraryUpdateManifest::buildNumber() const {
    return platform::text::parse_decimal_integer(build);
}

AddinLibraryUpdateManifest decodeValue(const common::Json& value, const common::CodingPath& path,
                                       common::DecodeAs<AddinLibraryUpdateManifest>) {
    const common::KeyedDecodingContainer container(value, path);
    AddinLibraryUpdateManifest manifest;
    manifest.addin = container.decode<std::string>("addin");
    manifest.version = container.decode<std::string>("version");
    manifest.build = container.decode<std::string>("build");
    manifest.addinCodeIdentity = container.decode<std::string>("addin_code_identity");
    return manifest;
}

common::Json encodeValue(const AddinLibraryUpdateManifest& manifest) {
    common::KeyedEncodingContainer container;
    container.encode("addin", manifest.addin);
    container.encode("version", manifest.version);
    container.encode("build", manifest.build);
    container.encode("addin_code_identity", manifest.addinCodeIdentity);
    // take() is called on an rvalue, so the container is spent after this line.
    return std::move(container).take();
}

AddinLibraryUpdateManifest decodeAddinLibraryUpdateManifest(std::string_view json) {
    return common::decodeJsonText<AddinLibraryUpdateManifest>(json);
}

}  // namespace tavit::addin::updates
