#include "tavit/app/ui/ViewLayout.h"

namespace tavit::app::ui {

namespace view = platform::view;

std::shared_ptr<view::StackView> filledColumn(std::optional<double> spacing) {
    auto stack = std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::center, spacing);
    stack->set_fills(true, true);
    return stack;
}

std::shared_ptr<view::StackView> wideColumn() {
    auto stack = std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::center);
    stack->set_fills(true, false);
    return stack;
}

}  // namespace tavit::app::ui
