// Layout pieces that the window's views share.
#pragma once

#include <memory>
#include <vector>

#include "tavit/view/Controls.h"

namespace tavit::app::ui {

// The platform's default spacing between two views of a stack, and a flexible space's least length.
inline constexpr double kDefaultSpacing = 8;

// How much of the room it is offered a column takes.
enum class ColumnFill { content, width, all };

// A flexible space of at least `minLength` points.
std::shared_ptr<platform::view::View> spacer(double minLength = kDefaultSpacing);

// A vertical stack, centred, of `children` spaced as the platform spaces a stack: `spacing` between two
// views next to each other and none beside a flexible space, which brings its own least length.
std::shared_ptr<platform::view::StackView> column(std::vector<std::shared_ptr<platform::view::View>> children,
                                                  ColumnFill fill = ColumnFill::content,
                                                  double spacing = kDefaultSpacing);

// Whether `view` is a flexible space of a column.
bool isSpacer(const platform::view::View& view);

}  // namespace tavit::app::ui
