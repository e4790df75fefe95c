/*
 * Lays out a title with optional text between two flexible spacers, which centre it in the space
 * above a single primary button.
 */
#include "tavit/app/ui/InfoView.h"

#include "tavit/app/ui/ViewLayout.h"

namespace tavit::app::ui {

namespace view = platform::view;

std::shared_ptr<view::StackView> InfoView::body(const ViewDependencies& dependencies) const {
    return column({spacer(), FrameText::make(title, text), spacer(),
                   AppButton::make(button, shell::AppButtonStyle::primary, dependencies.ui)},
                  ColumnFill::all);
}

}  // namespace tavit::app::ui
