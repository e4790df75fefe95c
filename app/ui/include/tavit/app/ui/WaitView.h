// The view of a flow at work: the spinner above a heading and a message, and no control at all.
#pragma once

#include <memory>
#include <string>

#include "tavit/app/ui/ViewDependencies.h"

namespace tavit::app::ui {

struct WaitView {
    std::string title;
    std::string text;

    std::shared_ptr<platform::view::StackView> body(const ViewDependencies& dependencies) const;
};

}  // namespace tavit::app::ui
