// The values every sidebar of the process shares, made once by the controller.
#pragma once

#include <optional>
#include <string>

#include "tavit/addin/config/AddinInitializer.h"
#include "tavit/url/Url.h"

namespace tavit::addin::panes {

struct TaskPaneConfig {
    // "Tavit", or "Tavit (<environment>)" outside production.
    std::string title;
    std::optional<config::GitBranches> branches;
    // Version and support id.
    std::string footer;
    platform::url::Url url;
};

}  // namespace tavit::addin::panes
