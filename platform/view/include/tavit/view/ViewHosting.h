// Puts a described view tree (Controls.h) into a view of the application's own tree, where a toolkit shows
// it, and takes it out again. The tree form keeps the hosted view as a subview of the container with the
// layout rules that place it; a toolkit backend does the same and shows the hosted tree in the container's
// widget, redrawing it on every change the hosted tree reports.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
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

// Makes hosting views: views of the toolkit, to be put into a view tree of the application's windows,
// that show the tree `body` builds (built again when one of its views reports a change) and keep it, with
// whatever its handlers hold, for as long as the toolkit keeps the hosting view: a view placed into a
// window lives with that window's tree, whoever else lets go of it.
class HostingViews {
  public:
    HostingViews() = default;
    HostingViews(const HostingViews&) = delete;
    HostingViews& operator=(const HostingViews&) = delete;
    virtual ~HostingViews() = default;

    // A new hosting view carrying `identifier`, which a later reading of the window's tree reads back.
    virtual std::shared_ptr<View> make(std::string identifier,
                                       std::function<std::shared_ptr<View>()> body) = 0;
};

// The tree form, for tests without a display: an "NSHostingView" with the identifier whose one subview is
// the tree `body` built.
class TreeHostingViews final : public HostingViews {
  public:
    std::shared_ptr<View> make(std::string identifier, std::function<std::shared_ptr<View>()> body) override;
};

}  // namespace tavit::platform::view
