// Shows described views (tavit/view/Controls.h) as GTK widgets: stacks as boxes, texts as labels, images
// as pictures (or the fallback symbol from the icon theme), shapes and decorations by CSS, overlays as
// GtkOverlay children placed by their anchor and offset. Taps and pointer crossings go back to the views;
// after each frame the views hear their laid-out frames (View::did_layout), in their superviews' terms.
//
// GTK's thread only (the default main context's).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "tavit/view/ViewHosting.h"

typedef struct _GtkWidget GtkWidget;

namespace tavit::platform::gtk {

// A new widget tree for `view` and its subviews (a floating reference, as GTK's constructors give).
GtkWidget* render_view(const std::shared_ptr<view::View>& view);

// Hosts described trees in views read by read_view_tree: the hosted tree shows inside the container's
// widget (an overlay takes it as an overlay child, a box appends it), aligned as the constraints ask
// (trailing and vertically centred by default), and is drawn again, once per turn of the main loop, after
// the hosted tree reports a change.
class GtkViewHosting final : public view::ViewHosting {
  public:
    GtkViewHosting() = default;
    ~GtkViewHosting() override;

    void attach(const std::shared_ptr<view::View>& hosted, const std::shared_ptr<view::View>& container,
                const std::vector<view::LayoutConstraint>& constraints) override;
    void detach(const std::shared_ptr<view::View>& hosted) override;

    // The widget that holds `hosted`'s drawing; null when it is not attached here.
    GtkWidget* hosting_widget(const view::View& hosted) const;

    struct Hosted;

  private:
    std::map<const view::View*, std::shared_ptr<Hosted>> hosted_;
};

}  // namespace tavit::platform::gtk
