// Layout pieces that the window's views share.
#pragma once

#include <memory>
#include <optional>

#include "tavit/view/Controls.h"

namespace tavit::app::ui {

// A vertical stack, centred, with the default spacing, taking all the room it is offered.
std::shared_ptr<platform::view::StackView> filledColumn(std::optional<double> spacing = std::nullopt);
// A vertical stack, centred, with the default spacing, as wide as the room it is offered.
std::shared_ptr<platform::view::StackView> wideColumn();

}  // namespace tavit::app::ui
