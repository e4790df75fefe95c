/*
 * Converts the sidebar's and the wall's capabilities to and from the texts that stand for them in
 * JSON. The texts are written only in the rawValue switches: encoding copies them out, and
 * decoding searches the list of all capabilities for one whose rawValue matches, so both
 * directions agree. A new capability needs its case in the switch and its entry in the list.
 */
#include "tavit/addin/webview/ClientCapabilities.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::webview {

std::string_view rawValue(SidebarCapabilities capability) {
    switch (capability) {
        case SidebarCapabilities::placeholderDarkMode:
            return "placeholder-dark-mode";
        case SidebarCapabilities::keepPollActiveSetting:
            return "keep-poll-active-setting";
    }
    // Reached only by a value that is none of the enumerators. Without a default case, compilers
    // can warn when a new enumerator is not handled.
    return {};
}

std::string_view rawValue(WallCapabilities capability) {
    switch (capability) {
        case WallCapabilities::login:
            return "login";
    }
    return {};
}

std::optional<SidebarCapabilities> sidebarCapabilitiesFromRawValue(std::string_view text) {
    for (const auto capability : allSidebarCapabilities) {
        // The match is exact and case-sensitive: "keep-poll-active-setting" gives
        // keepPollActiveSetting, while "Keep-Poll-Active-Setting" gives nullopt.
        if (rawValue(capability) == text) {
            return capability;
        }
    }
    return std::nullopt;
}

std::optional<WallCapabilities> wallCapabilitiesFromRawValue(std::string_view text) {
    for (const auto capability : allWallCapabilities) {
        if (rawValue(capability) == text) {
            return capability;
        }
    }
    return std::nullopt;
}

SidebarCapabilities decodeValue(const common::Json& value, const common::CodingPath& path,
                                common::DecodeAs<SidebarCapabilities>) {
    return common::decodeRawValue<SidebarCapabilities>(value, path, "SidebarCapabilities",
                                                       sidebarCapabilitiesFromRawValue);
}

WallCapabilities decodeValue(const common::Json& value, const common::CodingPath& path,
                             common::DecodeAs<WallCapabilities>) {
    return common::decodeRawValue<WallCapabilities>(value, path, "WallCapabilities",
                                                    wallCapabilitiesFromRawValue);
}

common::Json encodeValue(SidebarCapabilities capability) {
    return std::string(rawValue(capability));
}

common::Json encodeValue(WallCapabilities capability) {
    return std::string(rawValue(capability));
}

}  // namespace tavit::addin::webview
