#include "tavit/app/ui/FinishedView.h"

#include <utility>

#include "tavit/app/ui/Checkmark.h"
#include "tavit/app/ui/ViewLayout.h"

namespace tavit::app::ui {

namespace view = platform::view;

std::shared_ptr<view::StackView> FinishedView::body(const ViewDependencies& dependencies) const {
    // The inner column is as wide as offered; its flexible spaces make it as tall as offered too.
    auto inner = column({spacer(), Checkmark::make(dependencies.ui), FrameText::make(title, text), spacer(),
                         AppButton::make(button, shell::AppButtonStyle::primary, dependencies.ui)},
                        ColumnFill::all);
    return column({std::move(inner)}, ColumnFill::all);
}

}  // namespace tavit::app::ui
