// Transitions: a content coming fades in over the one going.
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

// A transition: its contents one over another, each given the whole box. The box measures as the content
// coming: the one going fades out in the room the new one takes, so nothing around the box moves when it is
// gone.
void layered_measure(GtkWidget* widget, GtkOrientation orientation, int for_size, int* minimum, int* natural,
                     int* minimum_baseline, int* natural_baseline) {
    *minimum = *natural = 0;
    *minimum_baseline = *natural_baseline = -1;
    GtkWidget* entering = entering_content(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (entering != nullptr && child != entering) {
            continue;
        }
        int child_minimum = 0;
        int child_natural = 0;
        gtk_widget_measure(child, orientation, for_size, &child_minimum, &child_natural, nullptr, nullptr);
        *minimum = std::max(*minimum, child_minimum);
        *natural = std::max(*natural, child_natural);
    }
}

// A content going that needs more room than the box has keeps its own least size (it fades out
// overflowing, centred on the box).
void layered_allocate(GtkWidget* widget, int width, int height, int baseline) {
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        const int child_width = std::max(width, least(child, GTK_ORIENTATION_HORIZONTAL, -1));
        const int child_height = std::max(height, least(child, GTK_ORIENTATION_VERTICAL, child_width));
        graphene_point_t at;
        graphene_point_init(&at, static_cast<float>((width - child_width) / 2),
                            static_cast<float>((height - child_height) / 2));
        gtk_widget_allocate(child, child_width, child_height, baseline,
                            gsk_transform_translate(nullptr, &at));
    }
}

CrossFade* cross_fade(GtkWidget* box) {
    return static_cast<CrossFade*>(g_object_get_data(G_OBJECT(box), kCrossFadeKey));
}

GtkWidget* entering_content(GtkWidget* box) {
    const CrossFade* fade = cross_fade(box);
    return fade != nullptr ? fade->entering : nullptr;
}

void end_fade(GtkWidget* box, CrossFade& fade) {
    for (GtkWidget* going : fade.leaving) {
        gtk_widget_unparent(going);
    }
    fade.leaving.clear();
    fade.leaving_views.clear();
    if (fade.entering != nullptr) {
        gtk_widget_set_opacity(fade.entering, 1);
    }
    if (fade.tick != 0) {
        gtk_widget_remove_tick_callback(box, fade.tick);
        fade.tick = 0;
    }
}

gboolean fade_tick(GtkWidget* box, GdkFrameClock*, gpointer) {
    CrossFade* fade = cross_fade(box);
    if (fade == nullptr) {
        return G_SOURCE_REMOVE;
    }
    const double duration = fade->animation.duration;
    const double elapsed = animation_now() - fade->start;
    if (duration <= 0 || elapsed >= duration) {
        fade->tick = 0;
        end_fade(box, *fade);
        return G_SOURCE_REMOVE;
    }
    const double f = eased(fade->animation.curve, elapsed / duration);
    if (fade->entering != nullptr) {
        gtk_widget_set_opacity(fade->entering, f);
    }
    for (GtkWidget* going : fade->leaving) {
        gtk_widget_set_opacity(going, 1 - f);
    }
    return G_SOURCE_CONTINUE;
}

// A new content comes without the keyboard focus: focus left inside the content it replaces is dropped, as
// the toolkit would otherwise hand it to the new content's first control (a press of Enter meant for the old
// screen would press it, and a scroll view around the transition would scroll to it), and a scroll view
// around the transition shows the new content from its top. The next Tab starts from the window's first
// control.
void leave_focus(GtkWidget* box, GtkWidget* replaced) {
    if (GtkRoot* root = gtk_widget_get_root(box)) {
        GtkWidget* focus = gtk_root_get_focus(root);
        if (focus != nullptr && (focus == replaced || gtk_widget_is_ancestor(focus, replaced))) {
            gtk_root_set_focus(root, nullptr);
        }
    }
    if (GtkWidget* scroll = gtk_widget_get_ancestor(box, GTK_TYPE_SCROLLED_WINDOW)) {
        GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll));
        gtk_adjustment_set_value(vertical, gtk_adjustment_get_lower(vertical));
    }
}

// Draws the transition's content again: a new content fades in as its animation says; a change inside the
// content draws it again in place. Runs in an idle turn, never inside an event of the widgets it replaces.
void redraw_transition(GtkWidget* box, CrossFade& fade) {
    const auto transition = std::dynamic_pointer_cast<view::TransitionView>(bound(box));
    if (!transition) {
        return;
    }
    const bool new_content = std::exchange(fade.content_changed, false);
    GtkWidget* replaced = std::exchange(fade.entering, nullptr);
    if (new_content && replaced != nullptr) {
        leave_focus(box, replaced);
    }
    std::shared_ptr<View> replaced_view = std::move(fade.entering_view);
    const std::shared_ptr<View> content = transition->content();
    fade.entering_view = content;
    if (content) {
        fade.entering = render_view(content);
        gtk_widget_set_hexpand(fade.entering, TRUE);
        gtk_widget_set_vexpand(fade.entering, TRUE);
        gtk_widget_set_parent(fade.entering, box);
    }
    const std::optional<view::Animation>& animation = transition->content_animation();
    if (new_content && replaced != nullptr && animation && animation->duration > 0) {
        fade.leaving.push_back(replaced);
        fade.leaving_views.push_back(std::move(replaced_view));
        fade.start = animation_now();
        fade.animation = *animation;
        if (fade.entering != nullptr) {
            gtk_widget_set_opacity(fade.entering, 0);
        }
        for (GtkWidget* going : fade.leaving) {
            gtk_widget_set_can_target(going, FALSE);
        }
        if (fade.tick == 0) {
            fade.tick = gtk_widget_add_tick_callback(box, fade_tick, nullptr, nullptr);
        }
        return;
    }
    if (replaced != nullptr) {
        gtk_widget_unparent(replaced);
    }
    if (new_content) {
        end_fade(box, fade);
    } else if (fade.entering != nullptr && fade.tick != 0) {
        // Still fading in: the new drawing takes over where the old one was.
        fade_tick(box, nullptr, nullptr);
    }
}

void transition_changed(GtkWidget* box, View& changed) {
    CrossFade* fade = cross_fade(box);
    if (fade == nullptr) {
        return;
    }
    if (auto* self = dynamic_cast<view::TransitionView*>(&changed);
        self != nullptr && bound(box).get() == self) {
        fade->content_changed = true;
    }
    if (fade->idle) {
        return;
    }
    fade->idle = SourceId(g_idle_add_full(
        kViewTransitionPriority,
        +[](gpointer data) -> gboolean {
            auto* pending = static_cast<CrossFade*>(data);
            pending->idle.ended();
            if (const auto alive = GObjectRef<GtkWidget>::from_weak(&pending->box)) {
                redraw_transition(alive.get(), *pending);
            }
            return G_SOURCE_REMOVE;
        },
        fade, nullptr));
}

GtkWidget* render_transition(view::TransitionView& transition) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_layout_manager(box, gtk_custom_layout_new(nullptr, layered_measure, layered_allocate));
    auto owned = std::make_unique<CrossFade>();
    CrossFade* fade = owned.get();
    g_weak_ref_set(&fade->box, box);
    attach(box, kCrossFadeKey, std::move(owned));
    if (const std::shared_ptr<View> content = transition.content()) {
        fade->entering_view = content;
        fade->entering = render_view(content);
        gtk_widget_set_hexpand(fade->entering, TRUE);
        gtk_widget_set_vexpand(fade->entering, TRUE);
        gtk_widget_set_parent(fade->entering, box);
    }
    // A box of a custom layout does not drop children set with gtk_widget_set_parent by itself.
    SignalConnection::connect_for_instance_life(
        box, "destroy", G_CALLBACK(+[](GtkWidget* self, gpointer) {
            while (GtkWidget* child = gtk_widget_get_first_child(self)) {
                gtk_widget_unparent(child);
            }
        }),
        nullptr);
    transition.set_change_observer(widget_observer(box, transition_changed));
    return box;
}

}  // namespace tavit::platform::gtk::renderer
