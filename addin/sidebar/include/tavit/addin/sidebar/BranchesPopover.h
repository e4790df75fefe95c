// The popover that names the web apps' branches in use on staging: a title row with the branch symbol, then
// one row per branch that is set. It has no actions and no state.
#pragma once

#include <memory>

#include "tavit/addin/config/AddinInitializer.h"
#include "tavit/view/View.h"

namespace tavit::addin::sidebar {

struct BranchesPopover {
    static constexpr const char* kTitle = "Git branches";
    static constexpr const char* kSidebarLabel = "Sidebar:";
    static constexpr const char* kWallLabel = "Wall:";

    config::GitBranches branches;

    std::shared_ptr<platform::view::View> body() const;
};

}  // namespace tavit::addin::sidebar
