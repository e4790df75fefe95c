// Puts a described view tree (Controls.h) into a view of the application's own tree, where a toolkit shows
// it, and takes it out again. The tree form keeps the hosted view as a subview of the container with the
// layout rules that place it; a toolkit backend does the same and shows the hosted tree in the container's
// widget, redrawing it on every change the hosted tree reports.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "tavit/view/View.h"

namespace tavit::platform::view {

class ViewHosting {
  public:
    ViewHosting() = default;
    ViewHosting(const ViewHosting&) = delete;
    ViewHosting& operator=(const ViewHosting&) = delete;
    virtual ~ViewHosting() = default;

    // Adds `hosted` (which must have no superview) to `container` with `constraints`, which name `hosted`
    // and `container`.
    virtual void attach(const std::shared_ptr<View>& hosted, const std::shared_ptr<View>& container,
                        const std::vector<LayoutConstraint>& constraints);
    // Takes `hosted` out of its container; nothing happens when it has none.
    virtual void detach(const std::shared_ptr<View>& hosted);
};

}  // namespace tavit::platform::view
