#include "tavit/app/ui/WaitView.h"

#include "tavit/app/ui/Spinner.h"
#include "tavit/app/ui/ViewLayout.h"

namespace tavit::app::ui {

namespace view = platform::view;

std::shared_ptr<view::StackView> WaitView::body(const ViewDependencies& dependencies) const {
    auto stack = filledColumn();
    stack->add_subview(view::flexible_space(view::Axis::vertical));
    stack->add_subview(Spinner::make(dependencies.ui));
    stack->add_subview(FrameText::make(title, text));
    stack->add_subview(view::flexible_space(view::Axis::vertical));
    return stack;
}

}  // namespace tavit::app::ui
