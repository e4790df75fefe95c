/*
 * Defines the named colours that the app's views share and maps an image name to its PNG file in
 * the resources folder.
 */
#include "tavit/app/ui/AppStyle.h"

#include <string>

namespace tavit::app::ui {

using platform::view::Color;

const Color AppColor::background{"background"};
const Color AppColor::heading{"heading"};
const Color AppColor::frameText{"frameText"};
const Color AppColor::buttonGreen{"buttonGreen"};
const Color AppColor::buttonGreenHovered{"buttonGreenHovered"};
const Color AppColor::buttonGreenText{"buttonGreenText"};
const Color AppColor::buttonWhite{"buttonWhite"};
const Color AppColor::buttonWhiteText{"buttonWhiteText"};
const Color AppColor::buttonWhiteBorder{"buttonWhiteBorder"};
const Color AppColor::borderGray{"borderGray"};
const Color AppColor::linkDefault{"linkDefault"};
const Color AppColor::linkHover{"linkHover"};

// Only builds the path, without checking that the file exists. The ending is appended, not
// substituted, so "a.b" gives "a.b.png".
std::filesystem::path AppImage::file(const std::filesystem::path& resources, std::string_view name) {
    return resources / (std::string(name) + ".png");
}

}  // namespace tavit::app::ui
