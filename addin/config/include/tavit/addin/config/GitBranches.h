// Branch names of the sidebar and wall web apps, overridable only in the stage environment. The one
// definition for the start-up record, the URL helper, the task panes and the sidebar's developer view.
#pragma once

#include <optional>
#include <string>

namespace tavit::addin::config {

struct GitBranches {
    std::optional<std::string> sidebar;
    std::optional<std::string> wall;
};

}  // namespace tavit::addin::config
