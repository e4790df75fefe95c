/*
 * Builds the control bar's small pieces as view trees: icon buttons with a tooltip, text buttons
 * with a badge, dividers, and the hover and active look they share. The body methods make new
 * views at each call, so what must outlive a redraw, such as hover flags and measured sizes, sits
 * in State objects that the caller keeps and passes in. Handlers write to that state and then call
 * the redraw callback, so that the next build picks up the changed values.
 */
#include "tavit/addin/controlbar/ControlBarButtons.h"

#include <algorithm>
#include <utility>

#include "tavit/addin/controlbar/ControlBarColors.h"

namespace tavit::addin::controlbar {

namespace view = platform::view;

namespace {

constexpr double kCornerRadius = 8;
const view::Font kLabelFont = view::Font::system(12, view::FontWeight::medium);
const view::Font kBadgeFont = view::Font::system(10, view::FontWeight::bold);

std::shared_ptr<view::TextView> whiteText(const std::string& text, const view::Font& font) {
    auto label = std::make_shared<view::TextView>(text, font, view::Color::srgb(255, 255, 255));
    label->set_alignment(view::Alignment::center);
    return label;
}

}  // namespace

// Keeps the tooltip's right edge within maxTooltipRightX by moving it left, and moves the arrow
// right by the same amount so that it stays over the button's centre. With a limit of 320, a
// centre of 300 and a width of 80, overflow is 320 - 300 - 40 = -20: the tooltip moves by -20 and
// the arrow by 20. With a width of 30, overflow is 5 and neither moves.
TooltipPlacement tooltipPlacement(double maxTooltipRightX, double buttonCenterX, double tooltipWidth) {
    const double overflow = maxTooltipRightX - buttonCenterX - tooltipWidth * 0.5;
    return {std::min(overflow, 0.0), overflow < 0 ? -overflow : 0};
}

// Hover sets the fill and isActive sets the border, so a button can show both at once. The border
// width is 1 in either case; an inactive button just draws it clear.
void HoverableButtonStyle::apply(view::StackView& label, const std::shared_ptr<State>& state,
                                 Redraw redraw) const {
    view::Decoration decoration;
    decoration.corner_radius = kCornerRadius;
    decoration.fill = state->isHovering ? controlBarHoverColor() : view::Color::clear();
    decoration.border = isActive ? controlBarActiveColor() : view::Color::clear();
    decoration.border_width = 1;
    label.set_decoration(decoration);
    // A label built while hovered starts hovered, so that the pointer's leaving is heard.
    label.hover(state->isHovering);
    // The label's handler holds the state weakly and does nothing once its owner has dropped it.
    // The comparison matters because a redraw builds a new label: a report that repeats the known
    // value must not start another redraw.
    std::weak_ptr<State> weak = state;
    label.set_hover_handler([weak, redraw = std::move(redraw)](bool inside) {
        if (auto held = weak.lock(); held && held->isHovering != inside) {
            held->isHovering = inside;
            redraw();
        }
    });
}

// Counts up to 99 are written out; 100 becomes "99+", which bounds the badge's width.
std::string BadgeView::text(std::int64_t count) {
    return count > 99 ? "99+" : std::to_string(count);
}

ViewPtr BadgeView::body() const {
    auto badge = std::make_shared<view::StackView>(view::Axis::horizontal);
    badge->add_subview(whiteText(text(count), kBadgeFont));
    badge->set_padding({3, 6, 3, 6});
    view::Decoration capsule;
    capsule.fill = controlBarBadgeColor();
    capsule.capsule = true;
    badge->set_decoration(capsule);
    badge->set_identifier("badge");
    return badge;
}

ViewPtr TooltipView::body() const {
    auto stack = std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::center, 0);
    auto bubble = std::make_shared<view::StackView>(view::Axis::vertical);
    bubble->add_subview(whiteText(text, kLabelFont));
    bubble->set_padding({8, 16, 8, 16});
    view::Decoration rounded;
    rounded.fill = controlBarHoverColor();
    rounded.corner_radius = kCornerRadius;
    bubble->set_decoration(rounded);
    bubble->set_identifier("tooltip-bubble");
    auto arrow = std::make_shared<view::ShapeView>(view::Size{10, 10}, controlBarHoverColor(), 45);
    // Moving the arrow by -5, half its height, makes it overlap the bubble, and the shared colour
    // joins the two. The sideways part undoes the shift that body of the icon button gives the
    // whole tooltip.
    arrow->set_offset({arrowOffset, -5});
    arrow->set_identifier("tooltip-arrow");
    stack->add_subview(bubble);
    stack->add_subview(arrow);
    stack->set_identifier("tooltip");
    return stack;
}

ViewPtr VerticalDivider::body() const {
    return std::make_shared<view::ShapeView>(view::Size{1, 32}, controlBarHoverColor());
}

ViewPtr ControlIconButton::body(const std::filesystem::path& iconsFolder, const std::shared_ptr<State>& state,
                                Redraw redraw) const {
    auto button = std::make_shared<view::StackView>(view::Axis::horizontal);
    button->add_subview(
        view::ImageView::picture((iconsFolder / iconName).string(), kMissingIconSymbol, view::Size{20, 20}));
    button->set_padding(view::Insets::all(6));
    button->hover(state->isHovering);
    // This must come before the hover handler set below, since apply installs one that knows only
    // the style state and the later one takes its place.
    HoverableButtonStyle{isActive}.apply(*button, state->style, redraw);
    // One pointer drives both the tooltip and the hover fill; they stay two states.
    std::weak_ptr<State> weak = state;
    button->set_hover_handler([weak, style = state->style, redraw](bool inside) {
        auto held = weak.lock();
        if (!held) {
            return;
        }
        // Taken before the two writes, as afterwards both flags would equal inside and no redraw
        // would follow.
        const bool changed = held->isHovering != inside || style->isHovering != inside;
        held->isHovering = inside;
        style->isHovering = inside;
        if (changed) {
            redraw();
        }
    });
    button->set_tap_handler(action);
    button->set_layout_handler([weak](view::View& laidOut) {
        // The centre is measured once per state, in the bar's own coordinate space, and later
        // layouts keep that value. It asks for no redraw; the tooltip built on a later hover reads
        // it.
        if (auto held = weak.lock(); held && !held->buttonCenterX) {
            const view::Rect frame = laidOut.frame_in(kControlBarSpace);
            held->buttonCenterX = frame.x + frame.width * 0.5;
        }
    });
    button->set_identifier("icon-button:" + iconName);

    auto overlay = std::make_shared<view::OverlayView>(button);
    if (state->isHovering && tooltip) {
        const TooltipPlacement placement =
            tooltipPlacement(maxTooltipRightX, state->buttonCenterX.value_or(0), state->tooltipWidth);
        ViewPtr tip = TooltipView{*tooltip, placement.arrowOffset}.body();
        // The tooltip's width is known only after layout, so the first build places it with the
        // stored width, and a differing measurement causes one more build. Once the stored and
        // laid-out widths agree, the redraws stop.
        tip->set_layout_handler([weak, redraw](view::View& laidOut) {
            auto held = weak.lock();
            if (held && held->tooltipWidth != laidOut.frame().width) {
                held->tooltipWidth = laidOut.frame().width;
                redraw();
            }
        });
        tip->set_offset({placement.offsetX, -32});
        overlay->add_overlay(tip, {view::OverlayView::Anchor::bottom, false});
    }
    return overlay;
}

ViewPtr ControlBarPrimaryButton::body(const std::shared_ptr<HoverableButtonStyle::State>& style,
                                      Redraw redraw) const {
    auto button = std::make_shared<view::StackView>(view::Axis::horizontal);
    button->add_subview(whiteText(title, kLabelFont));
    button->set_padding({8, 12, 8, 12});
    HoverableButtonStyle{isActive}.apply(*button, style, std::move(redraw));
    button->set_tap_handler(action);
    button->set_identifier("primary-button");
    auto overlay = std::make_shared<view::OverlayView>(button);
    // A count of zero leaves the button without a badge rather than showing "0".
    if (badgeCount > 0) {
        ViewPtr badge = BadgeView{badgeCount}.body();
        badge->set_offset({5, -5});
        overlay->add_overlay(std::move(badge), {view::OverlayView::Anchor::topTrailing, true});
    }
    return overlay;
}

}  // namespace tavit::addin::controlbar
