// A flow's question with two answers: the heading (and the message, when there is one) above the first
// answer drawn primary and the second drawn secondary, whatever the styles the flow gave them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tavit/app/shell/ActionButton.h"
#include "tavit/app/ui/ViewDependencies.h"

namespace tavit::app::ui {

struct ConfirmationView {
    std::string title;
    std::optional<std::string> text;
    shell::ActionButton primaryButton;
    shell::ActionButton secondaryButton;

    std::shared_ptr<platform::view::StackView> body(const ViewDependencies& dependencies) const;
};

}  // namespace tavit::app::ui
