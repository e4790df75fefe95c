// The web-process extension this library was built with, as the library's own note records it
// (addin/library/WebExtensionNote.cmake), and where the library's web views load it from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "tavit/addin/updates/AddinWebExtensionPair.h"
#include "tavit/crypto/Hex.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"

extern "C" {
struct TavitWebExtensionNote {
    std::uint32_t name_size;
    std::uint32_t descriptor_size;
    std::uint32_t type;
    char name[8];
    unsigned char digest[32];
};
// Weak: a test program built from the library's sources without its note has none.
__attribute__((weak, visibility("hidden"))) extern const TavitWebExtensionNote tavit_web_extension_note;
}

namespace tavit::addin::library {

inline std::optional<updates::LibraryWebExtension> ownWebExtension() {
    if (&tavit_web_extension_note == nullptr)
        return std::nullopt;
    return updates::LibraryWebExtension{
        .digest = platform::crypto::to_hex({reinterpret_cast<const char*>(tavit_web_extension_note.digest),
                                            sizeof tavit_web_extension_note.digest}),
        .file = std::filesystem::path(platform::webkitgtk::web_process_extensions_directory()) /
                platform::webkitgtk::kWebProcessExtensionFile};
}

}  // namespace tavit::addin::library
