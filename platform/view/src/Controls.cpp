#include "tavit/view/Controls.h"

#include <cstdio>
#include <utility>

namespace tavit::platform::view {

StackView::StackView(Axis axis, Alignment alignment, std::optional<double> spacing)
    : View(std::string(kStackViewClass), {std::string(kViewClass)}),
      axis_(axis),
      alignment_(alignment),
      spacing_(spacing) {}

TextView::TextView(std::string text, Font font, Color color)
    : View(std::string(kTextClass), {std::string(kViewClass)}),
      text_(std::move(text)),
      font_(std::move(font)),
      color_(std::move(color)) {}

ButtonView::ButtonView(std::string title, Font font)
    : View(std::string(kButtonClass), {std::string(kViewClass)}),
      title_(std::move(title)),
      font_(std::move(font)) {}

Color Color::srgb(int red, int green, int blue) {
    char name[8];
    std::snprintf(name, sizeof name, "#%02X%02X%02X", red & 0xFF, green & 0xFF, blue & 0xFF);
    return Color{name};
}

ImageView::ImageView(std::string path, std::string fallback_symbol, Size size)
    : View(std::string(kImageClass), {std::string(kViewClass)}),
      path_(std::move(path)),
      fallback_symbol_(std::move(fallback_symbol)),
      size_(size) {}

ShapeView::ShapeView(Size size, Color fill, double rotation_degrees)
    : View(std::string(kViewClass)),
      size_(size),
      fill_(std::move(fill)),
      rotation_degrees_(rotation_degrees) {}

OverlayView::OverlayView(std::shared_ptr<View> base) : View(std::string(kViewClass)) {
    add_subview(std::move(base));
}

void OverlayView::add_overlay(std::shared_ptr<View> overlay, Placement placement) {
    add_subview(std::move(overlay));
    placements_.push_back(placement);
}

}  // namespace tavit::platform::view
