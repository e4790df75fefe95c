// What this library supports, told to each web app in its address ("capabilities"), so a page can use
// a feature only where the host has it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::webview {

enum class SidebarCapabilities { placeholderDarkMode, keepPollActiveSetting };
enum class WallCapabilities { login };

inline constexpr std::array<SidebarCapabilities, 2> allSidebarCapabilities{
    SidebarCapabilities::placeholderDarkMode, SidebarCapabilities::keepPollActiveSetting};
inline constexpr std::array<WallCapabilities, 1> allWallCapabilities{WallCapabilities::login};

std::string_view rawValue(SidebarCapabilities capability);
std::string_view rawValue(WallCapabilities capability);
std::optional<SidebarCapabilities> sidebarCapabilitiesFromRawValue(std::string_view text);
std::optional<WallCapabilities> wallCapabilitiesFromRawValue(std::string_view text);

SidebarCapabilities decodeValue(const common::Json& value, const common::CodingPath& path,
                                common::DecodeAs<SidebarCapabilities>);
WallCapabilities decodeValue(const common::Json& value, const common::CodingPath& path,
                             common::DecodeAs<WallCapabilities>);
common::Json encodeValue(SidebarCapabilities capability);
common::Json encodeValue(WallCapabilities capability);

// The raw values of all cases in declaration order, joined with ",": the "capabilities" query value.
std::string capabilitiesQueryValue(const auto& allCases) {
    std::string text;
    for (const auto capability : allCases) {
        if (!text.empty()) {
            text += ',';
        }
        text += rawValue(capability);
    }
    return text;
}

}  // namespace tavit::addin::webview
