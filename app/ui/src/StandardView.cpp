/*
 * Shows the main menu: a heading centred between spacers, with one button per menu item in a
 * column beneath.
 */
#include "tavit/app/ui/StandardView.h"

#include <utility>

#include "tavit/app/ui/UiTexts.h"
#include "tavit/app/ui/ViewLayout.h"

namespace tavit::app::ui {

namespace view = platform::view;

std::shared_ptr<view::StackView> StandardView::body(const ViewDependencies& dependencies) const {
    std::vector<std::shared_ptr<view::View>> buttons;
    for (const shell::ActionButton& item : menuItems) {
        auto button = AppButton::make(item, item.style, dependencies.ui);
        // The item's id becomes the view identifier, so ids should differ within one menu.
        button->set_identifier(item.id);
        buttons.push_back(std::move(button));
    }
    // The inner column fills only the width, leaving the spare height to the spacers.
    return column({spacer(), FrameText::make(dependencies.texts(UiTexts::MainMenu::heading), std::nullopt),
                   spacer(), column(std::move(buttons), ColumnFill::width)},
                  ColumnFill::all);
}

}  // namespace tavit::app::ui
