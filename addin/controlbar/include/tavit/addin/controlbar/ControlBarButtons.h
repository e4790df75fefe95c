// The pieces the control bar is built from, as views of the toolkit-neutral tree: the square icon button
// with its hover tooltip, the text button with its count badge, the hover style both share, the badge, the
// tooltip bubble and the vertical divider. A piece's view state lives in a state object its owner keeps
// while the piece stays on screen; a change of that state calls the owner's redraw.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tavit/view/Controls.h"

namespace tavit::addin::controlbar {

using ViewPtr = std::shared_ptr<platform::view::View>;
// Asks the owner of a piece's state to build its views again.
using Redraw = std::function<void()>;

// The name of the bar's coordinate space, in which icon buttons measure where they are.
inline constexpr const char* kControlBarSpace = "controlBar";
// Shown in place of an icon that cannot be read.
inline constexpr const char* kMissingIconSymbol = "questionmark.square.dashed";

// Where a tooltip stands: moved left by the part of its centred bubble beyond `maxTooltipRightX`, its
// arrow moved right by as much, so that the arrow still points at the button's centre.
struct TooltipPlacement {
    double offsetX = 0;
    double arrowOffset = 0;
};
TooltipPlacement tooltipPlacement(double maxTooltipRightX, double buttonCenterX, double tooltipWidth);

// `isHovering` shows the hover fill; it follows the pointer.
struct HoverableButtonStyle {
    bool isActive = false;
    struct State {
        bool isHovering = false;
    };
    // Decorates `label`, whose hover it tracks from now on.
    void apply(platform::view::StackView& label, const std::shared_ptr<State>& state, Redraw redraw) const;
};

struct BadgeView {
    std::int64_t count = 0;
    // "99+" above 99, else the count in decimal digits.
    static std::string text(std::int64_t count);
    ViewPtr body() const;
};

struct TooltipView {
    std::string text;
    double arrowOffset = 0;
    ViewPtr body() const;
};

struct VerticalDivider {
    ViewPtr body() const;
};

struct ControlIconButton {
    std::string iconName;
    bool isActive = false;
    std::optional<std::string> tooltip;
    std::function<void()> action;
    double maxTooltipRightX = 0;

    struct State {
        bool isHovering = false;
        // Measured once, when the button comes on screen.
        std::optional<double> buttonCenterX;
        // Measured each time the tooltip comes on screen.
        double tooltipWidth = 0;
        std::shared_ptr<HoverableButtonStyle::State> style = std::make_shared<HoverableButtonStyle::State>();
    };

    // The icon is read from `iconsFolder` every time the body is built.
    ViewPtr body(const std::filesystem::path& iconsFolder, const std::shared_ptr<State>& state,
                 Redraw redraw) const;
};

struct ControlBarPrimaryButton {
    std::string title;
    std::int64_t badgeCount = 0;
    bool isActive = false;
    std::function<void()> action;

    ViewPtr body(const std::shared_ptr<HoverableButtonStyle::State>& style, Redraw redraw) const;
};

}  // namespace tavit::addin::controlbar
