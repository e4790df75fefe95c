#include "tavit/view/Controls.h"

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

}  // namespace tavit::platform::view
