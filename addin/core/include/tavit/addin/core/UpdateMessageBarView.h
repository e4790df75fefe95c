// The bar a document window shows when an update is ready: the product's icon, a title, a message and two
// buttons, "Update Now" and "Later", on a warm gradient above a thin line. It only describes what to show;
// the message bar puts it into windows under its identifier, and the two actions decide what the buttons
// do. Built and pressed on the main thread; the actions run there, synchronously.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/addin/core/MessageBar.h"
#include "tavit/view/Controls.h"
#include "tavit/view/View.h"

namespace tavit::addin::core {

// Named colours of the bar, as sRGB hexadecimal text.
inline constexpr std::string_view kUpdateBarTextColor = "#2C2A25";
inline constexpr std::string_view kUpdateBarButtonTextColor = "#000000";
inline constexpr std::string_view kUpdateBarGradientTop = "#FFF7E1";
inline constexpr std::string_view kUpdateBarGradientBottom = "#FAF2DC";
inline constexpr std::string_view kUpdateBarLineColor = "#C8C2B0";

struct UpdateMessageBarView {
    static constexpr double kRowHeight = 30;
    static constexpr double kPadding = 9;
    static constexpr double kIconSize = 16;
    static constexpr double kFontSize = 12;
    // The line under the row, as thick as the platform draws dividers.
    static constexpr double kLineThickness = 1;

    std::string identifier;
    MessageBar::UpdateAction updateAction;
    MessageBar::PostponeAction postponeAction;

    // A new tree on every call: the row (a stack on a vertical gradient that clips its content), then the
    // line under it. The view keeps no state, so each tree calls the actions this value holds.
    std::shared_ptr<platform::view::View> body() const;

    // The icon: a 32 by 32 PNG of the product's initial on a green disc, decoded once per process.
    static std::shared_ptr<const std::vector<std::uint8_t>> icon();
};

}  // namespace tavit::addin::core
