/*
 * Provides the vertical layout helpers: flexible spacers and a column that puts fixed gaps between
 * its children. Spacers are recognised by identifier, so spacer and isSpacer must agree on it.
 */
#include "tavit/app/ui/ViewLayout.h"

#include <string>
#include <utility>

namespace tavit::app::ui {

namespace view = platform::view;

namespace {

constexpr const char* kSpacerIdentifier = "spacer";

std::shared_ptr<view::View> gap(double length) {
    auto space = std::make_shared<view::View>(std::string(view::kViewClass));
    space->set_fixed_height(length);
    return space;
}

}  // namespace

std::shared_ptr<view::View> spacer(double minLength) {
    auto space = view::flexible_space(view::Axis::vertical, minLength);
    space->set_identifier(kSpacerIdentifier);
    return space;
}

bool isSpacer(const view::View& candidate) {
    // A view with subviews is content, even if it carries the spacer identifier.
    return candidate.identifier() == kSpacerIdentifier && candidate.subviews().empty();
}

std::shared_ptr<view::StackView> column(std::vector<std::shared_ptr<view::View>> children, ColumnFill fill,
                                        double spacing) {
    auto stack = std::make_shared<view::StackView>(view::Axis::vertical, view::Alignment::center, 0.0);
    stack->set_fills(fill != ColumnFill::content, fill == ColumnFill::all);
    const view::View* previous = nullptr;
    for (auto& child : children) {
        // Children A, spacer, B, C with spacing 8 become A, spacer, B, gap of 8, C. Children must
        // not be null, as they are dereferenced here.
        if (previous != nullptr && !isSpacer(*previous) && !isSpacer(*child) && spacing > 0) {
            stack->add_subview(gap(spacing));
        }
        // Taken before the move, which leaves child empty.
        previous = child.get();
        stack->add_subview(std::move(child));
    }
    return stack;
}

}  // namespace tavit::app::ui
