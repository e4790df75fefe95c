#include "tavit/app/ui/InfoView.h"

#include "tavit/app/ui/ViewLayout.h"

namespace tavit::app::ui {

namespace view = platform::view;

std::shared_ptr<view::StackView> InfoView::body(const ViewDependencies& dependencies) const {
    auto stack = filledColumn();
    stack->add_subview(view::flexible_space(view::Axis::vertical));
    stack->add_subview(FrameText::make(title, text));
    stack->add_subview(view::flexible_space(view::Axis::vertical));
    stack->add_subview(AppButton::make(button, shell::AppButtonStyle::primary, dependencies.ui));
    return stack;
}

}  // namespace tavit::app::ui
