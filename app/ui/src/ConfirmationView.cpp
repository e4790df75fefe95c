/*
 * Lays out a question: the title and text sit between two flexible spacers, with the primary
 * button and then the secondary one at the bottom.
 */
#include "tavit/app/ui/ConfirmationView.h"

#include "tavit/app/ui/ViewLayout.h"

namespace tavit::app::ui {

namespace view = platform::view;
using shell::AppButtonStyle;

std::shared_ptr<view::StackView> ConfirmationView::body(const ViewDependencies& dependencies) const {
    return column({spacer(), FrameText::make(title, text), spacer(),
                   AppButton::make(primaryButton, AppButtonStyle::primary, dependencies.ui),
                   AppButton::make(secondaryButton, AppButtonStyle::secondary, dependencies.ui)},
                  ColumnFill::all);
}

}  // namespace tavit::app::ui
