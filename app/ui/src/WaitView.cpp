/*
 * Builds the waiting screen as one column: a spinner above the title and text, with a spacer at
 * either end.
 */
#include "tavit/app/ui/WaitView.h"

#include "tavit/app/ui/Spinner.h"
#include "tavit/app/ui/ViewLayout.h"

namespace tavit::app::ui {

namespace view = platform::view;

std::shared_ptr<view::StackView> WaitView::body(const ViewDependencies& dependencies) const {
    return column({spacer(), Spinner::make(dependencies.ui), FrameText::make(title, text), spacer()},
                  ColumnFill::all);
}

}  // namespace tavit::app::ui
