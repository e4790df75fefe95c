#include "tavit/view/ViewHosting.h"

namespace tavit::platform::view {

void ViewHosting::attach(const std::shared_ptr<View>& hosted, const std::shared_ptr<View>& container,
                         const std::vector<LayoutConstraint>& constraints) {
    hosted->set_translates_autoresizing_mask(false);
    container->add_subview(hosted);
    for (const LayoutConstraint& constraint : constraints) {
        container->add_constraint(constraint);
    }
}

void ViewHosting::detach(const std::shared_ptr<View>& hosted) {
    hosted->remove_from_superview();
}

}  // namespace tavit::platform::view
