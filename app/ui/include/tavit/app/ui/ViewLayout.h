// Layout pieces that the window's views share.
#pragma once

#include <memory>
#include <vector>

#include "tavit/view/Controls.h"

namespace tavit::app::ui {

// The platform's default spacing between two views of a stack.
inline constexpr double kDefaultSpacing = 8;

// How much of the room it is offered a column takes.
enum class ColumnFill { content, width, all };

// A flexible space of at least `minLength` points. By default it gives up all its room before a screen's
// content would leave the window's fixed frame: the spaces of a full screen (the main menu with the three
// build lines of the footer) close up rather than push the frame past its height.
std::shared_ptr<platform::view::View> spacer(double minLength = 0);

// A vertical stack, centred, of `children` spaced as the platform spaces a stack: `spacing` between two
// views next to each other and none beside a flexible space, which brings its own least length.
std::shared_ptr<platform::view::StackView> column(std::vector<std::shared_ptr<platform::view::View>> children,
                                                  ColumnFill fill = ColumnFill::content,
                                                  double spacing = kDefaultSpacing);

// Whether `view` is a flexible space of a column.
bool isSpacer(const platform::view::View& view);

}  // namespace tavit::app::ui
