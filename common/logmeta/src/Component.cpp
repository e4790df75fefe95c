/*
 * Converts a component to its fixed text and back by exact match, so "App" gives nullopt; both
 * functions must keep the same literals.
 */
#include "tavit/common/logmeta/Component.h"

namespace tavit::common::logmeta {

std::string_view rawValue(Component component) {
    return component == Component::app ? "app" : "powerpoint-addin";
}

std::optional<Component> componentFromRawValue(std::string_view text) {
    if (text == "app") {
        return Component::app;
    }
    if (text == "powerpoint-addin") {
        return Component::addin;
    }
    return std::nullopt;
}

}  // namespace tavit::common::logmeta
