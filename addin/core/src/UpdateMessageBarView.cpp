/*
 * Builds the bar that offers an update: a row of icon, texts and two buttons above a thin line.
 * Each call of body() makes a new view tree, while the decoded icon and the regular font are made
 * once and shared by all bars. The buttons carry their own copies of the actions and the
 * identifier, so they do not depend on the object that built them.
 */
#include "tavit/addin/core/UpdateMessageBarView.h"

#include <stdexcept>

#include "tavit/base64/Base64.h"

namespace tavit::addin::core {

namespace view = platform::view;

namespace {

// A white "T" on a disc of #198038 reaching the edges, transparent outside; sRGB, 144 pixels per inch.
constexpr std::string_view kIconBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAAXNSR0IArs4c6QAAAAlwSFlzAAAWJQAAFiUBSVIk8AAAAN5JREFUeNrN"
    "l8ENwyAMRblngopFOgSreASkLpDdWIFJqJFcqa1S4rgYG+lfIpL/RGxjh3Bx3R73iEooQGUS0LMYNBaZdqOCaicqtDfOMN5QO8P0l/"
    "q7m9S8H2n9w/yl/o101RwmGH8LLM15EHTsTVlpFHB1AUA9DMxRtEvXKDuO8rwtBGgfdYIKx2qA/A5QDAAK6/"
    "i5UMKAjOLUmwSQxIVnEgCcBqAyQHYBYP4LzIPQNg05hUgJoLBLsRJAZl9GSgCRfR0rAOz+GhLzlsxFU+"
    "qiLXcxmLgYzVwMpyvG8ycjgGmzS40OKQAAAABJRU5ErkJggg==";

// Made on first use and kept for the life of the process, so the returned reference stays valid.
const view::Font& systemFont() {
    static const view::Font font = view::Font::system(UpdateMessageBarView::kFontSize);
    return font;
}

std::shared_ptr<view::TextView> text(std::string_view string, view::Font font) {
    return std::make_shared<view::TextView>(std::string(string), std::move(font),
                                            view::Color{std::string(kUpdateBarTextColor)});
}

std::shared_ptr<view::ButtonView> button(std::string_view title, std::function<void()> action) {
    auto made = std::make_shared<view::ButtonView>(std::string(title), systemFont());
    made->set_foreground(view::Color{std::string(kUpdateBarButtonTextColor)});
    made->set_tap_handler(std::move(action));
    return made;
}

}  // namespace

std::shared_ptr<const std::vector<std::uint8_t>> UpdateMessageBarView::icon() {
    // Decoded once, on the first call, and shared afterwards. If decoding throws, the static stays
    // uninitialised and the next call tries again.
    static const std::shared_ptr<const std::vector<std::uint8_t>> decoded = [] {
        auto bytes = platform::base64::decode(kIconBase64);
        if (!bytes) {
            throw std::logic_error("the update bar's icon does not decode");
        }
        return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    }();
    return decoded;
}

std::shared_ptr<view::View> UpdateMessageBarView::body() const {
    auto row = std::make_shared<view::StackView>(view::Axis::horizontal, view::Alignment::center);
    auto iconView = view::ImageView::picture_data(icon(), {kIconSize, kIconSize});
    iconView->set_content_mode(view::ImageView::ContentMode::fit);
    iconView->set_frame({0, 0, kIconSize, kIconSize});
    row->add_subview(iconView);
    row->add_subview(text("Tavit Update", view::Font::system(kFontSize, view::FontWeight::semibold)));
    row->add_subview(text("Updates for Tavit are ready to be applied.", systemFont()));
    row->add_subview(button("Update Now", [action = updateAction] {
        // Calling an empty std::function throws, so a bar made without an action has a button that
        // does nothing.
        if (action) {
            action();
        }
    }));
    // The identifier is captured by value, so the callback can tell which update message was
    // postponed.
    row->add_subview(button("Later", [action = postponeAction, identifier = identifier] {
        if (action) {
            action(identifier);
        }
    }));
    // Takes the remaining width, so everything above sits at the leading edge.
    row->add_subview(view::make_view(std::string(view::kViewClass)));
    row->set_padding(view::Insets::all(kPadding));
    // The width of 0 is only a starting value: set_fills() lets the row stretch sideways but not
    // down, and the minimum and fixed heights hold it at kRowHeight.
    row->set_frame({0, 0, 0, kRowHeight});
    row->set_min_size({0, kRowHeight});
    row->set_fixed_height(kRowHeight);
    row->set_fills(true, false);
    row->set_clips_to_bounds(true);
    view::Decoration background;
    background.fill = view::Color{std::string(kUpdateBarGradientTop)};
    background.gradient_end = view::Color{std::string(kUpdateBarGradientBottom)};
    row->set_decoration(background);

    auto line = std::make_shared<view::ShapeView>(view::Size{0, kLineThickness},
                                                  view::Color{std::string(kUpdateBarLineColor)});
    // Starts where the row ends, at a y of kRowHeight, and stretches sideways like the row.
    line->set_frame({0, kRowHeight, 0, kLineThickness});
    line->set_min_size({0, kLineThickness});
    line->set_fills(true, false);

    // Zero spacing keeps the line directly against the row.
    auto bar = std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::center, 0.0);
    // The same identifier that the Later button passes on, so the view and the callback name the
    // same bar.
    bar->set_identifier(identifier);
    bar->add_subview(row);
    bar->add_subview(line);
    return bar;
}

}  // namespace tavit::addin::core
