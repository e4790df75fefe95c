/*
 * Reads a web extension file, extracts its build number and decides whether its SHA-256 digest
 * matches the expected one. inspectWebExtension drives the other functions and records the outcome
 * in found, which buildText later turns into words.
 */
#include "tavit/addin/updates/AddinWebExtensionPair.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "tavit/crypto/Hex.h"
#include "tavit/crypto/Sha256.h"
#include "tavit/files/RegularFile.h"

namespace tavit::addin::updates {

namespace {

// A signature block ends with its length (4 bytes, little-endian) and this mark (see
// platform/codesign/CodeSignature.h).
constexpr std::string_view kSignatureEnd = "TAVITEND";

std::string digestOf(std::string_view bytes) {
    const platform::crypto::Sha256Digest digest = platform::crypto::sha256(bytes);
    return platform::crypto::to_hex({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

}  // namespace

std::optional<std::string> webExtensionBuild(std::string_view bytes) {
    // A mark without a usable number after it does not end the search; the next one is tried from
    // one byte further on.
    for (std::size_t at = bytes.find(kWebExtensionBuildMark); at != std::string_view::npos;
         at = bytes.find(kWebExtensionBuildMark, at + 1)) {
        const std::string_view rest = bytes.substr(at + kWebExtensionBuildMark.size());
        const std::size_t digits =
            std::find_if(rest.begin(), rest.end(), [](char c) { return c < '0' || c > '9'; }) - rest.begin();
        // Accepts 1 to 18 digits, which always fit a signed 64-bit integer. A mark followed by
        // "120;" gives "120", and a longer run is skipped, not cut short.
        if (digits > 0 && digits <= 18)
            return std::string(rest.substr(0, digits));
    }
    return std::nullopt;
}

bool isWebExtensionWithDigest(std::string_view bytes, std::string_view digest) {
    if (digestOf(bytes) == digest)
        return true;
    // The extension's own bytes before a signature block: the digest of the extension's bytes decides, so
    // whatever the block says changes nothing the loader reads.
    if (bytes.size() < kSignatureEnd.size() + 4 || !bytes.ends_with(kSignatureEnd))
        return false;
    // The size check above guarantees that these 4 bytes exist just before the end mark.
    const std::string_view length = bytes.substr(bytes.size() - kSignatureEnd.size() - 4, 4);
    std::uint32_t block = 0;
    // Runs from the last byte to the first because the length is little-endian: bytes 2C 01 00 00
    // give 300.
    for (std::size_t i = 4; i-- > 0;)
        block = (block << 8) | static_cast<unsigned char>(length[i]);
    // The bound is tested first, since a block larger than the file would make the subtraction
    // wrap. The length counts back from the end of the file, so 1000 bytes with a block of 300
    // leave the first 700 to be hashed.
    return block <= bytes.size() && digestOf(bytes.substr(0, bytes.size() - block)) == digest;
}

std::string InstalledWebExtension::buildText() const {
    switch (found) {
        case Found::missing:
            return "none installed";
        case Found::unreadable:
            return "unreadable";
        case Found::another:
        case Found::companion:
            break;
    }
    return build.value_or("unknown");
}

InstalledWebExtension inspectWebExtension(const std::filesystem::path& path, std::string_view digest) {
    InstalledWebExtension extension;
    const platform::files::FileResult<std::string> bytes =
        platform::files::regular_file_contents(path, kLargestWebExtension);
    if (!bytes) {
        // Only a nonexistent file counts as missing; every other read error is reported as
        // unreadable, and build stays unset in both cases.
        extension.found = bytes.error().code() == std::errc::no_such_file_or_directory
                              ? InstalledWebExtension::Found::missing
                              : InstalledWebExtension::Found::unreadable;
        return extension;
    }
    // Set before the digest is compared, so a file that does not match still reports its build.
    extension.build = webExtensionBuild(*bytes);
    extension.found = isWebExtensionWithDigest(*bytes, digest) ? InstalledWebExtension::Found::companion
                                                               : InstalledWebExtension::Found::another;
    return extension;
}

}  // namespace tavit::addin::updates
