// A notice with a single way on: the heading and the message above one button, always drawn primary.
#pragma once

#include <memory>
#include <string>

#include "tavit/app/shell/ActionButton.h"
#include "tavit/app/ui/ViewDependencies.h"

namespace tavit::app::ui {

struct InfoView {
    std::string title;
    std::string text;
    shell::ActionButton button;

    std::shared_ptr<platform::view::StackView> body(const ViewDependencies& dependencies) const;
};

}  // namespace tavit::app::ui
