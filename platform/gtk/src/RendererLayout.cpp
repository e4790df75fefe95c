// The boxes that place a rendered view: taps, offsets, fixed frames, popovers and overlay anchors.
#include "Renderer.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavit::platform::gtk::renderer {

void on_enter(GtkEventControllerMotion*, double, double, gpointer widget) {
    if (auto view = bound(widget)) {
        view->hover(true);
    }
}

void on_leave(GtkEventControllerMotion*, gpointer widget) {
    if (auto view = bound(widget)) {
        view->hover(false);
    }
}

void on_clicked(GtkButton* button, gpointer) {
    if (auto view = bound(button)) {
        view->tap();
    }
}

// The button around a tapped view's widget: it measures and is placed as the widget was, and a click (or
// Space, or Enter, while it has the focus) taps the view.
GtkWidget* tappable(GtkWidget* content) {
    GtkWidget* button = gtk_button_new();
    apply_css(button,
              "padding: 0; margin: 0; min-width: 0; min-height: 0; border: none; border-radius: 0; "
              "background: none; box-shadow: none; color: inherit;");
    gtk_widget_set_hexpand(button, gtk_widget_get_hexpand(content));
    gtk_widget_set_vexpand(button, gtk_widget_get_vexpand(content));
    gtk_widget_set_halign(button, gtk_widget_get_halign(content));
    gtk_widget_set_valign(button, gtk_widget_get_valign(content));
    gtk_widget_set_halign(content, GTK_ALIGN_FILL);
    gtk_widget_set_valign(content, GTK_ALIGN_FILL);
    gtk_button_set_child(GTK_BUTTON(button), content);
    // The content is the button's child: it lives as long as the button.
    SignalConnection::connect_for_instance_life(button, "clicked",
                                                G_CALLBACK(+[](GtkButton*, gpointer tapped) {
                                                    if (auto view = bound(tapped)) {
                                                        view->tap();
                                                    }
                                                }),
                                                content);
    return button;
}

// Offsets: a box of one child that allocates the child moved by the offset, measuring as the child does,
// so that nothing around it moves.
void offset_measure(GtkWidget* widget, GtkOrientation orientation, int for_size, int* minimum, int* natural,
                    int* minimum_baseline, int* natural_baseline) {
    GtkWidget* child = gtk_widget_get_first_child(widget);
    *minimum = *natural = 0;
    *minimum_baseline = *natural_baseline = -1;
    if (child) {
        gtk_widget_measure(child, orientation, for_size, minimum, natural, minimum_baseline,
                           natural_baseline);
    }
}

void offset_allocate(GtkWidget* widget, int width, int height, int baseline) {
    GtkWidget* child = gtk_widget_get_first_child(widget);
    if (!child) {
        return;
    }
    graphene_point_t by;
    graphene_point_init(&by, 0.f, 0.f);
    // Through a fixed frame to the view it frames.
    GtkWidget* described = child;
    if (!bound(described) && gtk_widget_get_first_child(described) != nullptr) {
        described = gtk_widget_get_first_child(described);
    }
    if (auto view = bound(described)) {
        graphene_point_init(&by, static_cast<float>(view->offset().width),
                            static_cast<float>(view->offset().height));
    }
    gtk_widget_allocate(child, width, height, baseline, gsk_transform_translate(nullptr, &by));
}

const FixedFrame* fixed_frame_of(GtkWidget* widget) {
    return static_cast<const FixedFrame*>(g_object_get_data(G_OBJECT(widget), kFixedFrameKey));
}

int ceiled(double points) {
    return static_cast<int>(std::ceil(points));
}

// The child's least length along `orientation` for `for_size` along the other axis.
int least(GtkWidget* child, GtkOrientation orientation, int for_size) {
    int minimum = 0;
    gtk_widget_measure(child, orientation, for_size, &minimum, nullptr, nullptr, nullptr);
    return minimum;
}

// The child's width in the frame: the fixed width, or more when the child cannot be narrower.
int frame_child_width(GtkWidget* child, const FixedFrame& frame, int offered) {
    if (!frame.width) {
        return offered;
    }
    return std::max(ceiled(*frame.width), least(child, GTK_ORIENTATION_HORIZONTAL, -1));
}

void fixed_frame_measure(GtkWidget* widget, GtkOrientation orientation, int for_size, int* minimum,
                         int* natural, int* minimum_baseline, int* natural_baseline) {
    GtkWidget* child = gtk_widget_get_first_child(widget);
    const FixedFrame* frame = fixed_frame_of(widget);
    *minimum = *natural = 0;
    *minimum_baseline = *natural_baseline = -1;
    if (child == nullptr || frame == nullptr) {
        return;
    }
    const bool horizontal = orientation == GTK_ORIENTATION_HORIZONTAL;
    if (horizontal && frame->width) {
        *minimum = *natural = frame_child_width(child, *frame, -1);
        return;
    }
    if (!horizontal && frame->height) {
        const int width = frame->width ? frame_child_width(child, *frame, -1) : for_size;
        *minimum = *natural = std::max(ceiled(*frame->height), least(child, GTK_ORIENTATION_VERTICAL, width));
        return;
    }
    int inner = for_size;
    if (!horizontal && frame->width) {
        inner = frame_child_width(child, *frame, -1);
    } else if (horizontal && frame->height) {
        inner = std::max(ceiled(*frame->height), least(child, GTK_ORIENTATION_VERTICAL, -1));
    }
    gtk_widget_measure(child, orientation, inner, minimum, natural, nullptr, nullptr);
}

void fixed_frame_allocate(GtkWidget* widget, int width, int height, int) {
    GtkWidget* child = gtk_widget_get_first_child(widget);
    const FixedFrame* frame = fixed_frame_of(widget);
    if (child == nullptr || frame == nullptr) {
        return;
    }
    const int child_width = frame->width ? frame_child_width(child, *frame, width) : width;
    const int child_height =
        frame->height ? std::max(ceiled(*frame->height), least(child, GTK_ORIENTATION_VERTICAL, child_width))
                      : std::max(height, least(child, GTK_ORIENTATION_VERTICAL, child_width));
    graphene_point_t at;
    graphene_point_init(&at, static_cast<float>((width - child_width) / 2),
                        static_cast<float>((height - child_height) / 2));
    gtk_widget_allocate(child, child_width, child_height, -1, gsk_transform_translate(nullptr, &at));
}

void unparent_popover(GtkWidget*, gpointer popover) {
    gtk_widget_unparent(GTK_WIDGET(popover));
}

// A popover shown while its view was not on screen pops up when the view comes.
void popup_when_mapped(GtkWidget* widget, gpointer popover) {
    if (auto view = bound(widget); view && view->popover_shown()) {
        gtk_popover_popup(GTK_POPOVER(popover));
    }
}

// An overlay's child goes to its anchor on the base; its offset is the child's own (see render_view).
gboolean place_overlay(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* allocation, gpointer) {
    auto* placement =
        static_cast<view::OverlayView::Placement*>(g_object_get_data(G_OBJECT(child), kPlacementKey));
    if (placement == nullptr) {
        return FALSE;
    }
    int width = 0;
    int height = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr, nullptr);
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width, nullptr, &height, nullptr, nullptr);
    const int base_width = gtk_widget_get_width(GTK_WIDGET(overlay));
    const int base_height = gtk_widget_get_height(GTK_WIDGET(overlay));
    if (placement->anchor == view::OverlayView::Anchor::topTrailing) {
        allocation->x = base_width - width;
        allocation->y = 0;
    } else {
        allocation->x = (base_width - width) / 2;
        allocation->y = base_height - height;
    }
    allocation->width = width;
    allocation->height = height;
    return TRUE;
}

}  // namespace tavit::platform::gtk::renderer
