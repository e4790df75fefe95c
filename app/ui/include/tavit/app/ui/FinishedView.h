// The end of a successful flow: the checkmark drawing itself above a heading and a message, and one
// button, always drawn primary.
#pragma once

#include <memory>
#include <string>

#include "tavit/app/shell/ActionButton.h"
#include "tavit/app/ui/ViewDependencies.h"

namespace tavit::app::ui {

struct FinishedView {
    std::string title;
    std::string text;
    shell::ActionButton button;

    std::shared_ptr<platform::view::StackView> body(const ViewDependencies& dependencies) const;
};

}  // namespace tavit::app::ui
