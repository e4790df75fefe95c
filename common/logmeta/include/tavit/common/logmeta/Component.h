// A deliverable, as named in log folders, file names and log-service attributes.
#pragma once

#include <optional>
#include <string_view>

namespace tavit::common::logmeta {

enum class Component { app, addin };

// "app" and "powerpoint-addin".
std::string_view rawValue(Component component);
std::optional<Component> componentFromRawValue(std::string_view text);

}  // namespace tavit::common::logmeta
