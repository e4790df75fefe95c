// "manifest.json" of an add-in update package: what the package holds, read by the stager, the staged-state
// loader and the installer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::updates {

inline constexpr std::string_view kUpdateManifestFileName = "manifest.json";
inline constexpr std::string_view kAddinLibraryFileName = "libTavitAddin.dylib";
// What the library loads from beside itself, by its path relative to the library's folder. An update
// package carries each of them with the library (signed like it), and they are staged, checked and
// installed together, so that PowerPoint never runs a library with another build's web-process extension.
inline constexpr std::string_view kWebExtensionRuntimeFile = "WebExtensions/libTavitWebExtension.so";
inline constexpr std::array<std::string_view, 1> kAddinRuntimeFiles = {kWebExtensionRuntimeFile};

struct AddinLibraryUpdateManifest {
    std::string addin;
    std::string version;
    std::string build;
    std::string addinCodeIdentity;

    // `build` read strictly as a decimal integer (see platform::text::parse_decimal_integer); nothing for "
    // 12", "12.0", "".
    std::optional<std::int64_t> buildNumber() const;

    friend bool operator==(const AddinLibraryUpdateManifest&, const AddinLibraryUpdateManifest&) = default;
};

// The four keys, all required strings, read in order; other keys are ignored. A missing key, a null or a
// value of another type throws common::DecodingError.
AddinLibraryUpdateManifest decodeValue(const common::Json& value, const common::CodingPath& path,
                                       common::DecodeAs<AddinLibraryUpdateManifest>);
common::Json encodeValue(const AddinLibraryUpdateManifest& manifest);

// The file's bytes to the record; text that is not JSON throws common::DecodingError (dataCorrupted).
AddinLibraryUpdateManifest decodeAddinLibraryUpdateManifest(std::string_view json);

}  // namespace tavit::addin::updates
