/*
 * Places a hosted view in a container with its constraints, takes it out through
 * remove_from_superview, and builds a hosting view around what a body returns.
 */
#include "tavit/view/ViewHosting.h"

namespace tavit::platform::view {

void ViewHosting::attach(const std::shared_ptr<View>& hosted, const std::shared_ptr<View>& container,
                         const std::vector<LayoutConstraint>& constraints) {
    hosted->set_translates_autoresizing_mask(false);
    container->add_subview(hosted);
    // Added only once the view is in the container; if add_subview throws, the container gets none
    // of them.
    for (const LayoutConstraint& constraint : constraints) {
        container->add_constraint(constraint);
    }
}

void ViewHosting::detach(const std::shared_ptr<View>& hosted) {
    hosted->remove_from_superview();
}

std::shared_ptr<View> TreeHostingViews::make(std::string identifier,
                                             std::function<std::shared_ptr<View>()> body) {
    auto hosting = make_view("NSHostingView", {}, {std::string(kViewClass)});
    hosting->set_identifier(std::move(identifier));
    if (body) {
        // A missing body or a null result leaves the hosting view empty, as add_subview would
        // throw on null.
        if (std::shared_ptr<View> root = body()) {
            hosting->add_subview(std::move(root));
        }
    }
    return hosting;
}

}  // namespace tavit::platform::view
