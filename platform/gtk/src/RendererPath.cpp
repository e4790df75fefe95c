// Animated changes, and paths: drawn by cairo, their stroke and frame moved frame by frame.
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

// --- Animations ---------------------------------------------------------------------------------
//
// A change a view makes with an animation moves what is drawn from the values shown so far to the new ones,
// frame by frame on the widget's frame clock, timed by the animation clock (injectable for tests).

std::function<double()>& animation_clock() {
    static std::function<double()> clock;
    return clock;
}

double animation_now() {
    if (animation_clock()) {
        return animation_clock()();
    }
    return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC;
}

// The cubic Bézier timing curve through (0,0), (x1,y1), (x2,y2), (1,1) at progress `t`.
double bezier(double x1, double y1, double x2, double y2, double t) {
    const auto at = [](double a, double b, double u) {
        const double v = 1 - u;
        return 3 * v * v * u * a + 3 * v * u * u * b + u * u * u;
    };
    double low = 0;
    double high = 1;
    for (int i = 0; i < 32; ++i) {
        const double middle = (low + high) / 2;
        (at(x1, x2, middle) < t ? low : high) = middle;
    }
    return at(y1, y2, (low + high) / 2);
}

double eased(view::Animation::Curve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
        case view::Animation::Curve::linear:
            return t;
        case view::Animation::Curve::easeIn:
            return bezier(0.42, 0, 1, 1, t);
        case view::Animation::Curve::easeOut:
            return bezier(0, 0, 0.58, 1, t);
        case view::Animation::Curve::easeInOut:
            return bezier(0.42, 0, 0.58, 1, t);
    }
    return t;
}

// Calls `changed` with the widget while it lives; once it is gone, the change goes up the tree as if
// nobody here had heard it.
std::function<void(View&)> widget_observer(GtkWidget* widget, void (*changed)(GtkWidget*, View&)) {
    struct WeakWidget {
        explicit WeakWidget(GtkWidget* shown) { g_weak_ref_init(&ref, shown); }
        WeakWidget(const WeakWidget&) = delete;
        WeakWidget& operator=(const WeakWidget&) = delete;
        ~WeakWidget() { g_weak_ref_clear(&ref); }
        GWeakRef ref;
    };
    auto reference = std::make_shared<WeakWidget>(widget);
    return [reference, changed](View& view) {
        if (const auto alive = GObjectRef<GtkWidget>::from_weak(&reference->ref)) {
            changed(alive.get(), view);
        } else if (View* parent = view.superview()) {
            parent->notify_changed();
        }
    };
}

PathPresentation path_values(const view::PathView& path) {
    return {path.trim_from(),
            path.trim_to(),
            path.rotation_degrees(),
            path.opacity(),
            path.fixed_width().value_or(0),
            path.fixed_height().value_or(0)};
}

PathPresentation mixed(const PathPresentation& from, const PathPresentation& to, double f) {
    const auto mix = [f](double a, double b) { return a + (b - a) * f; };
    return {mix(from.trim_from, to.trim_from),
            mix(from.trim_to, to.trim_to),
            mix(from.rotation_degrees, to.rotation_degrees),
            mix(from.opacity, to.opacity),
            mix(from.width, to.width),
            mix(from.height, to.height)};
}

PathAnimator* path_animator(GtkWidget* area) {
    return static_cast<PathAnimator*>(g_object_get_data(G_OBJECT(area), kPathAnimatorKey));
}

// Shows the animator's values: the stroke at the next drawing, the opacity, and the frame's size.
void show_path_values(GtkWidget* area, const PathPresentation& values) {
    gtk_widget_set_opacity(area, std::clamp(values.opacity, 0.0, 1.0));
    gtk_widget_queue_draw(area);
    // The drawing asks for the size it is drawn at: a frame never makes it smaller than what it asks for.
    if (values.width > 0 || values.height > 0) {
        gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area),
                                           static_cast<int>(std::lround(values.width)));
        gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area),
                                            static_cast<int>(std::lround(values.height)));
    }
    GtkWidget* frame = gtk_widget_get_parent(area);
    auto* fixed =
        frame ? static_cast<FixedFrame*>(g_object_get_data(G_OBJECT(frame), kFixedFrameKey)) : nullptr;
    if (fixed != nullptr && (fixed->width || fixed->height) &&
        (fixed->width.value_or(0) != values.width || fixed->height.value_or(0) != values.height)) {
        if (fixed->width) {
            fixed->width = values.width;
        }
        if (fixed->height) {
            fixed->height = values.height;
        }
        gtk_widget_queue_resize(frame);
    }
}

gboolean path_tick(GtkWidget* area, GdkFrameClock*, gpointer) {
    PathAnimator* animator = path_animator(area);
    if (animator == nullptr) {
        return G_SOURCE_REMOVE;
    }
    const double elapsed = animation_now() - animator->start;
    const double duration = animator->animation.duration;
    if (duration <= 0 || elapsed >= duration) {
        animator->shown = animator->to;
        animator->tick = 0;
        show_path_values(area, animator->shown);
        return G_SOURCE_REMOVE;
    }
    animator->shown =
        mixed(animator->from, animator->to, eased(animator->animation.curve, elapsed / duration));
    show_path_values(area, animator->shown);
    return G_SOURCE_CONTINUE;
}

// The path's values changed: shown at once, or animated from what is shown now.
void path_changed(GtkWidget* area, View& changed) {
    PathAnimator* animator = path_animator(area);
    const auto path = std::dynamic_pointer_cast<view::PathView>(bound(area));
    if (animator == nullptr || !path) {
        return;
    }
    (void)changed;
    const PathPresentation target = path_values(*path);
    const std::optional<view::Animation>& animation = path->animation();
    if (!animation || animation->duration <= 0) {
        if (animator->tick != 0) {
            gtk_widget_remove_tick_callback(area, animator->tick);
            animator->tick = 0;
        }
        animator->shown = animator->to = target;
        show_path_values(area, target);
        return;
    }
    animator->from = animator->shown;
    animator->to = target;
    animator->start = animation_now();
    animator->animation = *animation;
    if (animator->tick == 0) {
        animator->tick = gtk_widget_add_tick_callback(area, path_tick, nullptr, nullptr);
    }
}

// A path: drawn by cairo from the view's values at each drawing, in its frame.
void draw_path(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer) {
    const auto path = std::dynamic_pointer_cast<view::PathView>(bound(area));
    if (!path) {
        return;
    }
    const view::Stroke& stroke = path->stroke();
    const std::optional<view::Color::Rgb> rgb = resolved(stroke.color).rgb();
    if (!rgb || stroke.width <= 0) {
        return;
    }
    cairo_set_source_rgb(cr, rgb->red / 255.0, rgb->green / 255.0, rgb->blue / 255.0);
    cairo_set_line_width(cr, stroke.width);
    cairo_set_line_cap(cr, stroke.cap == view::LineCap::round    ? CAIRO_LINE_CAP_ROUND
                           : stroke.cap == view::LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                                 : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, stroke.join == view::LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                            : stroke.join == view::LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                   : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, stroke.miter_limit);
    // Turned clockwise about the frame's centre: y grows downwards, so a positive angle turns clockwise.
    const PathAnimator* animator = path_animator(GTK_WIDGET(area));
    const PathPresentation shown = animator != nullptr ? animator->shown : path_values(*path);
    cairo_translate(cr, width / 2.0, height / 2.0);
    cairo_rotate(cr, shown.rotation_degrees * std::numbers::pi / 180.0);
    cairo_translate(cr, -width / 2.0, -height / 2.0);
    const double from = std::clamp(shown.trim_from, 0.0, 1.0);
    const double to = std::clamp(shown.trim_to, 0.0, 1.0);
    if (to <= from) {
        return;
    }
    if (path->shape() == view::PathView::Shape::circle) {
        // The ellipse inscribed in the frame, from its trailing point, clockwise on screen.
        cairo_save(cr);
        cairo_translate(cr, width / 2.0, height / 2.0);
        cairo_scale(cr, width / 2.0, height / 2.0);
        cairo_arc(cr, 0, 0, 1, 2 * std::numbers::pi * from, 2 * std::numbers::pi * to);
        cairo_restore(cr);
    } else {
        const std::vector<view::Point> points = view::trimmed_polyline(path->points(), from, to);
        if (points.size() < 2) {
            return;
        }
        cairo_move_to(cr, points.front().x, points.front().y);
        for (std::size_t i = 1; i < points.size(); ++i) {
            cairo_line_to(cr, points[i].x, points[i].y);
        }
    }
    cairo_stroke(cr);
}

GtkWidget* render_path(view::PathView& path) {
    GtkWidget* area = gtk_drawing_area_new();
    auto animator = std::make_unique<PathAnimator>();
    animator->shown = animator->to = path_values(path);
    attach(area, kPathAnimatorKey, std::move(animator));
    // Its changes redraw this drawing only; the tree around it stays as it is.
    path.set_change_observer(widget_observer(area, path_changed));
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area),
                                       static_cast<int>(path.fixed_width().value_or(0)));
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area),
                                        static_cast<int>(path.fixed_height().value_or(0)));
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw_path, nullptr, nullptr);
    return area;
}

}  // namespace tavit::platform::gtk::renderer
