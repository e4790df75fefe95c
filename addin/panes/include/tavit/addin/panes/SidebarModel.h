// What a sidebar's page is told of its presentation: the slide selected in the document window, as the
// page's slide id text (none when no single slide is selected). The sidebar reports each change to its page.
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "tavit/view/Published.h"

namespace tavit::addin::panes {

struct SidebarModel {
    platform::view::Published<std::optional<std::string>> slideId{std::nullopt};
};

}  // namespace tavit::addin::panes
