// Whether the web-process extension beside the add-in library is the one made with the library that runs:
// the library records the SHA-256 of its extension as shipped (an update appends a signature to it, which
// the extension's own bytes come before), and each extension carries the text of its build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavit::addin::updates {

// The web-process extension the running library was built with.
struct LibraryWebExtension {
    // Its SHA-256, 64 lower-case hexadecimal digits, as the library's own note records it.
    std::string digest;
    // Where the library's web views load it from: beside the library's own file.
    std::filesystem::path file;
};

// The mark each build's extension carries, followed by the build's decimal number.
inline constexpr std::string_view kWebExtensionBuildMark = "Tavit web-process extension, build ";
// The longest extension read.
inline constexpr std::uint64_t kLargestWebExtension = std::uint64_t{64} << 20;

// The build the extension's bytes name; nothing without a mark.
std::optional<std::string> webExtensionBuild(std::string_view bytes);
// Whether `bytes` are the extension whose digest (64 lower-case hexadecimal digits) is `digest`, alone or
// followed by a signature block.
bool isWebExtensionWithDigest(std::string_view bytes, std::string_view digest);

// What the extension installed at a path is, read as platform::files::read_regular_file reads.
struct InstalledWebExtension {
    enum class Found { missing, unreadable, another, companion };
    Found found = Found::missing;
    // The build it names, when it names one.
    std::optional<std::string> build;

    // "3967", or why no build can be named: "none installed", "unreadable", "unknown".
    std::string buildText() const;
};

// The extension at `path`, against the digest the running library records for its own.
InstalledWebExtension inspectWebExtension(const std::filesystem::path& path, std::string_view digest);

}  // namespace tavit::addin::updates
