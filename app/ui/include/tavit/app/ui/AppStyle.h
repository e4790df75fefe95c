// The named colours, fonts and images of the app's bundle. Only their names live in the program; their
// values are resources of the bundle.
#pragma once

#include <filesystem>
#include <string_view>

#include "tavit/view/Controls.h"

namespace tavit::app::ui {

struct AppColor {
    static const platform::view::Color background;
    static const platform::view::Color heading;
    static const platform::view::Color frameText;
    static const platform::view::Color buttonGreen;
    static const platform::view::Color buttonGreenHovered;
    static const platform::view::Color buttonGreenText;
    static const platform::view::Color buttonWhite;
    static const platform::view::Color buttonWhiteText;
    static const platform::view::Color buttonWhiteBorder;
    static const platform::view::Color borderGray;
    static const platform::view::Color linkDefault;
    static const platform::view::Color linkHover;
};

struct AppFont {
    static constexpr const char* kMedium = "Inter-Regular_Medium";
    static constexpr const char* kRegular = "Inter-Regular";

    // Headings at 16 points.
    static platform::view::Font heading() { return {kMedium, 16}; }
    // Button labels at 13 points.
    static platform::view::Font button() { return {kMedium, 13}; }
    // Message text at 14 points.
    static platform::view::Font body() { return {kRegular, 14}; }

    // The bundle's folder of font files ("Fonts" in its resources), and the family and weight each font
    // name stands for in them: the Inter family's medium (500) and regular (400) faces.
    static constexpr const char* kFolder = "Fonts";
    static constexpr const char* kFamily = "Inter";
    static constexpr int kMediumWeight = 500;
    static constexpr int kRegularWeight = 400;
};

struct AppImage {
    static constexpr const char* kLogo = "tavit";
    static constexpr const char* kFullDiskAccessGuide = "fullDiskAccessGuide";

    // The file of the bundle's image `name` in the bundle's resources folder: "<name>.png".
    static std::filesystem::path file(const std::filesystem::path& resources, std::string_view name);
};

}  // namespace tavit::app::ui
