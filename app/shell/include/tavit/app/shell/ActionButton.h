// The description of a button that a flow puts on screen: the views make push buttons of it, and its
// action carries the flow on.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tavit/async/Task.h"

namespace tavit::app::shell {

enum class AppButtonStyle { primary, secondary };

struct ActionButton {
    using Action = std::function<platform::async::Task<void>()>;

    // A new random UUID per constructed button, lower case.
    std::string id;
    std::string title;
    AppButtonStyle style = AppButtonStyle::primary;
    std::optional<std::string> loadingTitle;
    // Runs on the main thread.
    Action action;

    ActionButton(std::string title, AppButtonStyle style, std::optional<std::string> loadingTitle,
                 Action action);

    // Everything but the action, which cannot be compared.
    friend bool operator==(const ActionButton& a, const ActionButton& b) {
        return a.id == b.id && a.title == b.title && a.style == b.style && a.loadingTitle == b.loadingTitle;
    }
};

}  // namespace tavit::app::shell
