// The app's look for a test that draws its views: the bundle's colours, read from the colours file as the
// app reads them at its start, and the app's fonts.
#pragma once

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "tavit/app/ui/AppStyle.h"
#include "tavit/gtk/ViewRenderer.h"

namespace tavit::app::ui::testing {

inline std::map<std::string, platform::view::Color> bundleColors(const std::string& colorsFile) {
    std::ifstream in(colorsFile);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::map<std::string, platform::view::Color> colors;
    const std::regex entry("\"([A-Za-z]+)\"\\s*:\\s*\"(#[0-9A-Fa-f]{6})\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator();
         ++it) {
        colors.emplace((*it)[1].str(), platform::view::Color{(*it)[2].str()});
    }
    return colors;
}

// Draws what follows with the bundle's colours (from `colorsFile`) and the app's fonts.
inline void useTheAppsLook(const std::string& colorsFile) {
    platform::gtk::set_named_colors(bundleColors(colorsFile));
    platform::gtk::set_font_faces({{AppFont::kMedium, {AppFont::kFamily, AppFont::kMediumWeight}},
                                   {AppFont::kRegular, {AppFont::kFamily, AppFont::kRegularWeight}}});
}

}  // namespace tavit::app::ui::testing
