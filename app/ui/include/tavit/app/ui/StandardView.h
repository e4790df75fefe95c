// The main menu: the heading "Tavit for Mac" above one button per menu item, in the items' order, each
// drawn in the item's own style (the only view that honours it) and identified by the item's id.
#pragma once

#include <memory>
#include <vector>

#include "tavit/app/shell/ActionButton.h"
#include "tavit/app/ui/ViewDependencies.h"

namespace tavit::app::ui {

struct StandardView {
    std::vector<shell::ActionButton> menuItems;

    std::shared_ptr<platform::view::StackView> body(const ViewDependencies& dependencies) const;
};

}  // namespace tavit::app::ui
