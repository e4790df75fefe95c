#include "tavit/view/Controls.h"

#include <algorithm>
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

ImageView::ImageView(Source source, std::string name)
    : View(std::string(kImageClass), {std::string(kViewClass)}), source_(source), name_(std::move(name)) {}

std::shared_ptr<ImageView> ImageView::picture(std::string path, std::string fallback_symbol, Size size) {
    auto image = std::make_shared<ImageView>(Source::file, std::move(path));
    image->set_fallback_symbol(std::move(fallback_symbol));
    image->set_fixed_size(size);
    return image;
}

std::shared_ptr<ImageView> ImageView::picture_data(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                   Size size) {
    auto image = std::make_shared<ImageView>(Source::data, std::string());
    image->data_ = std::move(bytes);
    image->set_fixed_size(size);
    return image;
}

Rect aspect_fit(const Size& content, const Rect& bounds) {
    if (content.width <= 0 || content.height <= 0) {
        return {bounds.x + bounds.width / 2, bounds.y + bounds.height / 2, 0, 0};
    }
    const double scale = std::min(bounds.width / content.width, bounds.height / content.height);
    const double width = content.width * scale;
    const double height = content.height * scale;
    return {bounds.x + (bounds.width - width) / 2, bounds.y + (bounds.height - height) / 2, width, height};
}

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
