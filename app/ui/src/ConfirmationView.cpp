#include "tavit/app/ui/ConfirmationView.h"

#include "tavit/app/ui/ViewLayout.h"

namespace tavit::app::ui {

namespace view = platform::view;
using shell::AppButtonStyle;

std::shared_ptr<view::StackView> ConfirmationView::body(const ViewDependencies& dependencies) const {
    auto stack = filledColumn();
    stack->add_subview(view::flexible_space(view::Axis::vertical));
    stack->add_subview(FrameText::make(title, text));
    stack->add_subview(view::flexible_space(view::Axis::vertical));
    stack->add_subview(AppButton::make(primaryButton, AppButtonStyle::primary, dependencies.ui));
    stack->add_subview(AppButton::make(secondaryButton, AppButtonStyle::secondary, dependencies.ui));
    return stack;
}

}  // namespace tavit::app::ui
