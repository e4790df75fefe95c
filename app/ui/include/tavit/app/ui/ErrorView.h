// The view of a failed flow: what went wrong and what the user can do, then at most one action of the
// flow, "Report issue" (which opens the contact form with the error details), and the "Show error details"
// link, which toggles the error details sheet.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tavit/app/shell/ActionButton.h"
#include "tavit/app/ui/ViewDependencies.h"

namespace tavit::app::ui {

struct ErrorView {
    std::string title;
    std::string suggestion;
    std::string details;
    std::optional<shell::ActionButton> button;
    // Names the build and the run, so that a report can be matched with its logs.
    std::string logsHeader;

    // "[" + logsHeader + "]", a line feed, then details.
    std::string errorDetailsText() const;

    // The sheet's state (shown or not) lives with the returned view; the sheet closes when the view goes.
    std::shared_ptr<platform::view::StackView> body(const ViewDependencies& dependencies) const;
};

}  // namespace tavit::app::ui
