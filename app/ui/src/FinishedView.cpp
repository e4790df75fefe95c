#include "tavit/app/ui/FinishedView.h"

#include <utility>

#include "tavit/app/ui/Checkmark.h"
#include "tavit/app/ui/ViewLayout.h"

namespace tavit::app::ui {

namespace view = platform::view;

std::shared_ptr<view::StackView> FinishedView::body(const ViewDependencies& dependencies) const {
    auto inner = wideColumn();
    inner->add_subview(view::flexible_space(view::Axis::vertical));
    inner->add_subview(Checkmark::make(dependencies.ui));
    inner->add_subview(FrameText::make(title, text));
    inner->add_subview(view::flexible_space(view::Axis::vertical));
    inner->add_subview(AppButton::make(button, shell::AppButtonStyle::primary, dependencies.ui));
    // The inner column takes the height its flexible spaces ask for.
    inner->set_fills(true, true);
    auto outer = filledColumn();
    outer->add_subview(std::move(inner));
    return outer;
}

}  // namespace tavit::app::ui
