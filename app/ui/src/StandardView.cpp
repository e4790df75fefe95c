#include "tavit/app/ui/StandardView.h"

#include <utility>

#include "tavit/app/ui/UiTexts.h"
#include "tavit/app/ui/ViewLayout.h"

namespace tavit::app::ui {

namespace view = platform::view;

std::shared_ptr<view::StackView> StandardView::body(const ViewDependencies& dependencies) const {
    auto stack = filledColumn();
    stack->add_subview(view::flexible_space(view::Axis::vertical));
    stack->add_subview(FrameText::make(UiTexts::MainMenu::heading, std::nullopt));
    stack->add_subview(view::flexible_space(view::Axis::vertical));
    auto buttons = wideColumn();
    for (const shell::ActionButton& item : menuItems) {
        auto button = AppButton::make(item, item.style, dependencies.ui);
        button->set_identifier(item.id);
        buttons->add_subview(std::move(button));
    }
    stack->add_subview(std::move(buttons));
    return stack;
}

}  // namespace tavit::app::ui
