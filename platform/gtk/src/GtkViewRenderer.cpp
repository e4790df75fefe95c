/*
 * Turns a tree of views into GTK widgets and keeps the drawing of hosted views current inside
 * existing containers. renderOne picks a widget by the view's type, recurses into containers,
 * styles the result with CSS and ties it weakly to its view, so that input can find the view
 * again. A hosted view gets a box of its own, which is refilled in an idle turn after the view
 * reports a change. After a painted frame, another idle turn reads the bounds of the drawn widgets
 * and passes them to their views. The Hosted record owns the box, the pending idles and the signal
 * connections, and undoes them when it is destroyed.
 */
#include "tavit/gtk/GtkViewRenderer.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "tavit/gtk/GtkWindowSource.h"
#include "tavit/view/Controls.h"

namespace tavit::platform::gtk {

namespace {

using view::View;

// The key also marks a widget as standing for a view: collect and viewParent test for its
// presence.
constexpr const char* kViewKey = "tavit-view";
constexpr const char* kPlacementKey = "tavit-overlay-placement";
constexpr double kDefaultSpacing = 8;

// Widgets know their view weakly: a view dropped from its tree is not driven any more.
void bind(GtkWidget* widget, const std::shared_ptr<View>& view) {
    // The weak pointer lives on the heap as object data; GObject runs the deleter when the widget
    // is finalized or the key is set anew.
    g_object_set_data_full(G_OBJECT(widget), kViewKey, new std::weak_ptr<View>(view),
                           [](gpointer data) { delete static_cast<std::weak_ptr<View>*>(data); });
}

// Null in two cases: the widget was never bound, or its view no longer exists. Callers treat both
// as nothing to do.
std::shared_ptr<View> bound(GtkWidget* widget) {
    auto* weak = static_cast<std::weak_ptr<View>*>(g_object_get_data(G_OBJECT(widget), kViewKey));
    return weak ? weak->lock() : nullptr;
}

// Whole numbers come out without decimals: 8 gives "8px" and 12.5 gives "12.5px".
std::string px(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%gpx", value);
    return text;
}

// The CSS colour of a view colour: "#RRGGBB" as it is, "clear" transparent, any other name the theme's
// colour of that name.
std::string cssColor(const view::Color& color) {
    if (color.name.empty() || color.name == "clear") {
        return "transparent";
    }
    if (color.name.front() == '#') {
        return color.name;
    }
    return "@" + color.name;
}

std::string cssFont(const view::Font& font) {
    std::string css = "font-size: " + px(font.size) + ";";
    const std::string& name = font.name;
    // A name that starts with "system" keeps the theme's family and picks only a weight, with bold
    // tested before medium. Any other name that is not empty becomes the family, and no weight is
    // read from it.
    if (name.rfind("system", 0) == 0) {
        if (name.find("bold") != std::string::npos) {
            css += "font-weight: 700;";
        } else if (name.find("medium") != std::string::npos) {
            css += "font-weight: 500;";
        }
    } else if (!name.empty()) {
        css += "font-family: \"" + name + "\";";
    }
    return css;
}

void applyCss(GtkWidget* widget, const std::string& declarations) {
    if (declarations.empty()) {
        return;
    }
    GtkCssProvider* provider = gtk_css_provider_new();
    const std::string css = "* {" + declarations + "}";
    gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()));
    // A provider added to a widget's own style context styles that widget alone, so the "*"
    // selector does not reach its children. The priority, one above the application's, lets these
    // declarations win over application style sheets.
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    // The style context holds its own reference, so the one from creation is given up.
    g_object_unref(provider);
}

// Gives the declarations that the view kinds share, or an empty string when nothing differs from
// the defaults, in which case applyCss may add no provider at all.
std::string commonCss(const View& view, double rotationDegrees = 0) {
    std::string css;
    const view::Insets& padding = view.padding();
    if (padding != view::Insets{}) {
        // CSS reads the four values as top, right, bottom, left, so trailing goes second and
        // leading last.
        css += "padding: " + px(padding.top) + " " + px(padding.trailing) + " " + px(padding.bottom) + " " +
               px(padding.leading) + ";";
    }
    if (view.offset() != view::Size{} || rotationDegrees != 0) {
        // Translation comes before rotation, so the offset follows the unturned axes. An offset of
        // 4 by -2 with 45 degrees gives "translate(4px, -2px) rotate(45deg)"; a rotation alone
        // still writes a translation of zero.
        css += "transform: translate(" + px(view.offset().width) + ", " + px(view.offset().height) + ")";
        if (rotationDegrees != 0) {
            char rotation[48];
            std::snprintf(rotation, sizeof rotation, " rotate(%gdeg)", rotationDegrees);
            css += rotation;
        }
        css += ";";
    }
    return css;
}

std::string decorationCss(const view::Decoration& decoration) {
    std::string css = "background-color: " + cssColor(decoration.fill) + ";";
    // CSS shrinks a radius that is too large for the box, so 9999px gives fully round ends at
    // ordinary sizes. The capsule flag wins over the corner radius.
    css +=
        "border-radius: " + (decoration.capsule ? std::string("9999px") : px(decoration.corner_radius)) + ";";
    if (decoration.border_width > 0) {
        // An inner line: the outline adds nothing to the size, as a stroke over the shape.
        css += "box-shadow: inset 0 0 0 " + px(decoration.border_width) + " " + cssColor(decoration.border) +
               ";";
    }
    return css;
}

// Adds click and hover handling. The handlers look the view up through the widget at the time of
// the event and hold no strong reference, so input after the view has gone does nothing.
void attachInput(GtkWidget* widget, const std::shared_ptr<View>& view) {
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "released",
                     G_CALLBACK(+[](GtkGestureClick* gesture, gint, gdouble, gdouble, gpointer) {
                         GtkWidget* target = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
                         if (auto view = bound(target)) {
                             view->tap();
                         }
                     }),
                     nullptr);
    // The widget takes ownership of the controller, so it is not released here; the same holds for
    // the motion controller below.
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(
        motion, "enter", G_CALLBACK(+[](GtkEventControllerMotion* controller, gdouble, gdouble, gpointer) {
            if (auto view = bound(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)))) {
                view->hover(true);
            }
        }),
        nullptr);
    g_signal_connect(
        motion, "leave", G_CALLBACK(+[](GtkEventControllerMotion* controller, gpointer) {
            if (auto view = bound(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)))) {
                view->hover(false);
            }
        }),
        nullptr);
    gtk_widget_add_controller(widget, motion);
    (void)view;
}

// Answers GtkOverlay's question of where a child goes, using the placement that renderOverlay
// stored on that child.
gboolean placeOverlay(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* allocation, gpointer) {
    auto* placement =
        static_cast<view::OverlayView::Placement*>(g_object_get_data(G_OBJECT(child), kPlacementKey));
    // FALSE hands the child back to GtkOverlay, which places it by its halign and valign. Boxes
    // added to an overlay by attach carry no placement and depend on this.
    if (placement == nullptr) {
        return FALSE;
    }
    int width = 0;
    int height = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr, nullptr);
    // The height is measured for the natural width found just before, since wrapped content can
    // change height with width.
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width, nullptr, &height, nullptr, nullptr);
    const int baseWidth = gtk_widget_get_width(GTK_WIDGET(overlay));
    const int baseHeight = gtk_widget_get_height(GTK_WIDGET(overlay));
    double x = 0;
    double y = 0;
    // For a base of 200 by 100 and a child of 40 by 20, topTrailing gives x 160 and y 0. Any other
    // anchor means bottom centre, x 80 and y 80. Offsets are added before the cut to whole pixels,
    // so an offset_y of -10 moves the latter to y 70.
    if (placement->anchor == view::OverlayView::Anchor::topTrailing) {
        x = baseWidth - width;
    } else {
        x = (baseWidth - width) / 2.0;
        y = baseHeight - height;
    }
    allocation->x = static_cast<int>(x + placement->offset_x);
    allocation->y = static_cast<int>(y + placement->offset_y);
    allocation->width = width;
    allocation->height = height;
    return TRUE;
}

// Declared early because stacks and overlays call it for their children while it calls them in
// turn.
GtkWidget* renderOne(const std::shared_ptr<View>& view);

// Sets only the axis across the stack: leading puts a child at the top of a horizontal stack and
// at the start edge of a vertical one.
void alignChild(GtkWidget* child, const view::StackView& stack) {
    const GtkAlign align = stack.alignment() == view::Alignment::leading    ? GTK_ALIGN_START
                           : stack.alignment() == view::Alignment::trailing ? GTK_ALIGN_END
                                                                            : GTK_ALIGN_CENTER;
    if (stack.axis() == view::Axis::horizontal) {
        gtk_widget_set_valign(child, align);
    } else {
        gtk_widget_set_halign(child, align);
    }
}

GtkWidget* renderStack(const std::shared_ptr<view::StackView>& stack) {
    GtkWidget* box = gtk_box_new(
        stack->axis() == view::Axis::horizontal ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL,
        static_cast<int>(stack->spacing().value_or(kDefaultSpacing)));
    for (const auto& sub : stack->subviews()) {
        GtkWidget* child = renderOne(sub);
        alignChild(child, *stack);
        gtk_box_append(GTK_BOX(box), child);
    }
    applyCss(box, commonCss(*stack) + decorationCss(stack->decoration()));
    return box;
}

GtkWidget* renderText(const view::TextView& text) {
    GtkWidget* label = gtk_label_new(text.text().c_str());
    const GtkJustification justify = text.alignment() == view::Alignment::center     ? GTK_JUSTIFY_CENTER
                                     : text.alignment() == view::Alignment::trailing ? GTK_JUSTIFY_RIGHT
                                                                                     : GTK_JUSTIFY_LEFT;
    // Justification arranges the lines of a text against each other, so it shows only when there
    // is more than one line.
    gtk_label_set_justify(GTK_LABEL(label), justify);
    applyCss(label, commonCss(text) + cssFont(text.font()) + "color: " + cssColor(text.color()) + ";");
    return label;
}

GtkWidget* renderImage(const view::ImageView& image) {
    GtkWidget* widget = nullptr;
    // An image of the icon size scales its picture to fit, aspect kept, and asks for no more room.
    if (GdkTexture* texture = gdk_texture_new_from_filename(image.path().c_str(), nullptr)) {
        widget = gtk_image_new_from_paintable(GDK_PAINTABLE(texture));
        // The image widget keeps its own reference to the texture.
        g_object_unref(texture);
        gtk_widget_add_css_class(widget, "tavit-image");
    } else {
        widget = gtk_image_new_from_icon_name(image.fallback_symbol().c_str());
        gtk_widget_add_css_class(widget, "tavit-fallback-symbol");
    }
    // The pixel size is the longer side, while the size request keeps both: a 40 by 24 image gets
    // pixel size 40 and a request of 40 by 24.
    gtk_image_set_pixel_size(GTK_IMAGE(widget),
                             static_cast<int>(std::max(image.size().width, image.size().height)));
    gtk_widget_set_size_request(widget, static_cast<int>(image.size().width),
                                static_cast<int>(image.size().height));
    applyCss(widget, commonCss(image));
    return widget;
}

GtkWidget* renderShape(const view::ShapeView& shape) {
    GtkWidget* widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(widget, static_cast<int>(shape.size().width),
                                static_cast<int>(shape.size().height));
    // Centring keeps the box at its requested size instead of letting the parent stretch it. In a
    // stack, alignChild later replaces the value across the stack's axis.
    gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
    applyCss(widget, commonCss(shape, shape.rotation_degrees()) +
                         "background-color: " + cssColor(shape.fill()) + ";");
    return widget;
}

GtkWidget* renderOverlay(const std::shared_ptr<view::OverlayView>& overlay) {
    GtkWidget* widget = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(widget), renderOne(overlay->base()));
    // Starts at 1 because the base is already the main child; the same index selects the subview
    // and its placement.
    for (std::size_t i = 1; i < overlay->subviews().size(); ++i) {
        GtkWidget* child = renderOne(overlay->subviews()[i]);
        const view::OverlayView::Placement& placement = overlay->placement(i);
        // The child gets its own copy of the placement, freed with the child, so placeOverlay can
        // position it without asking the view.
        g_object_set_data_full(
            G_OBJECT(child), kPlacementKey, new view::OverlayView::Placement(placement),
            [](gpointer data) { delete static_cast<view::OverlayView::Placement*>(data); });
        // A child that does not take the pointer lets events through to whatever lies beneath it.
        gtk_widget_set_can_target(child, placement.takes_pointer);
        gtk_overlay_add_overlay(GTK_OVERLAY(widget), child);
    }
    g_signal_connect(widget, "get-child-position", G_CALLBACK(placeOverlay), nullptr);
    applyCss(widget, commonCss(*overlay));
    return widget;
}

// The first matching type wins, so the order of the casts decides for a view that fits more than
// one. The view must not be null. The result carries a floating reference, which the parent it is
// added to takes over.
GtkWidget* renderOne(const std::shared_ptr<View>& view) {
    GtkWidget* widget = nullptr;
    if (auto stack = std::dynamic_pointer_cast<view::StackView>(view)) {
        widget = renderStack(stack);
    } else if (auto text = std::dynamic_pointer_cast<view::TextView>(view)) {
        widget = renderText(*text);
    } else if (auto image = std::dynamic_pointer_cast<view::ImageView>(view)) {
        widget = renderImage(*image);
    } else if (auto shape = std::dynamic_pointer_cast<view::ShapeView>(view)) {
        widget = renderShape(*shape);
    } else if (auto overlay = std::dynamic_pointer_cast<view::OverlayView>(view)) {
        widget = renderOverlay(overlay);
    } else if (auto button = std::dynamic_pointer_cast<view::ButtonView>(view)) {
        widget = gtk_button_new_with_label(button->title().c_str());
        gtk_widget_set_sensitive(widget, button->is_enabled());
        // The "background" shorthand also resets a background image, which a theme may paint on
        // buttons and which would cover a plain colour.
        applyCss(widget, commonCss(*button) + cssFont(button->font()) +
                             "color: " + cssColor(button->foreground()) +
                             ";background: " + cssColor(button->background()) +
                             ";border-radius: " + px(button->corner_radius()) + ";");
    } else {
        // A view of no known kind becomes a plain vertical box with its subviews in order, so its
        // content is still drawn.
        widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        for (const auto& sub : view->subviews()) {
            gtk_box_append(GTK_BOX(widget), renderOne(sub));
        }
        applyCss(widget, commonCss(*view));
    }
    // The fixed width takes the place of the minimum width: a fixed 120 with a minimum of 80 by 30
    // requests 120 by 30. This replaces a request that an image or shape made for itself.
    if (view->min_size() != view::Size{} || view->fixed_width()) {
        gtk_widget_set_size_request(widget,
                                    static_cast<int>(view->fixed_width().value_or(view->min_size().width)),
                                    static_cast<int>(view->min_size().height));
    }
    bind(widget, view);
    attachInput(widget, view);
    return widget;
}

// Each widget of a hosted drawing that stands for a view, in pre-order.
void collect(GtkWidget* widget, std::vector<GtkWidget*>& widgets) {
    // Widgets without the key, such as the label inside a button, are left out, but their children
    // are still searched.
    if (g_object_get_data(G_OBJECT(widget), kViewKey) != nullptr) {
        widgets.push_back(widget);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        collect(child, widgets);
    }
}

// The nearest widget up from `widget` (itself excluded) that stands for a view.
GtkWidget* viewParent(GtkWidget* widget, GtkWidget* stop) {
    for (GtkWidget* parent = gtk_widget_get_parent(widget); parent && parent != stop;
         parent = gtk_widget_get_parent(parent)) {
        if (g_object_get_data(G_OBJECT(parent), kViewKey) != nullptr) {
            return parent;
        }
    }
    return stop;
}

}  // namespace

GtkWidget* render_view(const std::shared_ptr<view::View>& view) {
    return renderOne(view);
}

struct GtkViewHosting::Hosted {
    // Weak, so hosting does not keep the view alive; once it has gone, draw leaves the box empty.
    std::weak_ptr<View> view;
    GtkWidget* container = nullptr;
    // Holds a reference of its own, taken in attach and given up in the destructor, so the box
    // outlives its removal from the container.
    GtkWidget* box = nullptr;
    // Source ids of the pending redraw here and of the pending layout report below; 0 means that
    // none is queued.
    guint idle = 0;
    guint reportIdle = 0;
    GdkFrameClock* clock = nullptr;
    gulong afterPaint = 0;
    gulong realize = 0;
    // Counts the draws, so that reportLayout can tell when the widgets it collected have been
    // replaced.
    std::uint64_t generation = 0;

    ~Hosted() {
        // Both idle callbacks carry a raw pointer to this record, so they must be cancelled before
        // its memory goes.
        if (idle != 0) {
            g_source_remove(idle);
        }
        if (reportIdle != 0) {
            g_source_remove(reportIdle);
        }
        // A destroyed window has already dropped the handlers of its widgets.
        if (clock != nullptr) {
            if (g_signal_handler_is_connected(clock, afterPaint)) {
                g_signal_handler_disconnect(clock, afterPaint);
            }
            g_object_unref(clock);
        }
        if (realize != 0 && g_signal_handler_is_connected(box, realize)) {
            g_signal_handler_disconnect(box, realize);
        }
        // Released last, because the checks above still use the box.
        g_object_unref(box);
    }

    // Frames are read after GTK has laid out and painted a frame, in an idle turn of its own: a report
    // may draw again, which must not happen inside the frame.
    void watchFrames() {
        // Called from attach and again on realize; once a clock is held, later calls do nothing.
        if (clock != nullptr) {
            return;
        }
        GdkFrameClock* frameClock = gtk_widget_get_frame_clock(box);
        // A widget that is not realized has no frame clock yet; the realize handler tries again.
        if (frameClock == nullptr) {
            return;
        }
        clock = GDK_FRAME_CLOCK(g_object_ref(frameClock));
        afterPaint = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                          auto* self = static_cast<Hosted*>(data);
                                          // Several paints before the idle turn runs share one
                                          // report.
                                          if (self->reportIdle == 0) {
                                              self->reportIdle = g_idle_add(
                                                  +[](gpointer inner) -> gboolean {
                                                      auto* hosted = static_cast<Hosted*>(inner);
                                                      // Cleared first, since this source ends with the
                                                      // callback: a paint after this point may queue a new
                                                      // report, and the destructor must not remove a
                                                      // finished source.
                                                      hosted->reportIdle = 0;
                                                      hosted->reportLayout();
                                                      return G_SOURCE_REMOVE;
                                                  },
                                                  self);
                                          }
                                      }),
                                      this);
    }

    void draw() {
        // Raised before the old children go, so that a report in progress stops before it touches
        // them.
        ++generation;
        while (GtkWidget* child = gtk_widget_get_first_child(box)) {
            gtk_box_remove(GTK_BOX(box), child);
        }
        auto hosted = view.lock();
        if (!hosted) {
            return;
        }
        // The box itself stands for the hosted view, so only the subviews are rendered into it.
        for (const auto& sub : hosted->subviews()) {
            gtk_box_append(GTK_BOX(box), renderOne(sub));
        }
    }

    // Reports the frames GTK gave the drawing; a report that draws again ends the round.
    void reportLayout() {
        std::vector<GtkWidget*> widgets;
        collect(box, widgets);
        const std::uint64_t drawn = generation;
        for (GtkWidget* widget : widgets) {
            // The list holds plain pointers, which a redraw can leave dangling. If the generation
            // was 4 at the start and is now 5, the rest of the list is abandoned.
            if (generation != drawn) {
                return;
            }
            auto described = bound(widget);
            // A widget whose view has gone has nobody to tell, and one that is not mapped has no
            // current frame on screen.
            if (!described || !gtk_widget_get_mapped(widget)) {
                continue;
            }
            graphene_rect_t bounds;
            // Bounds are relative to the nearest widget above that stands for a view, or to the
            // hosting box for a top subview, so plain widgets in between do not shift the meaning
            // of a frame.
            if (!gtk_widget_compute_bounds(widget, viewParent(widget, box), &bounds)) {
                continue;
            }
            described->did_layout({bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height});
        }
    }
};

GtkViewHosting::~GtkViewHosting() {
    for (auto& [view, hosted] : hosted_) {
        // The parent is asked of GTK instead of being read from the record, as the box may already
        // have been taken out of its container. The records go afterwards with the map and clean
        // up the rest.
        if (GtkWidget* parent = gtk_widget_get_parent(hosted->box)) {
            if (GTK_IS_OVERLAY(parent)) {
                gtk_overlay_remove_overlay(GTK_OVERLAY(parent), hosted->box);
            } else if (GTK_IS_BOX(parent)) {
                gtk_box_remove(GTK_BOX(parent), hosted->box);
            }
        }
    }
}

// Puts a box for the hosted view into the container's widget, draws it at once and arranges for
// later changes to redraw it.
void GtkViewHosting::attach(const std::shared_ptr<view::View>& hosted,
                            const std::shared_ptr<view::View>& container,
                            const std::vector<view::LayoutConstraint>& constraints) {
    GtkWidget* containerWidget = widget_of(*container);
    // Checked before anything is registered or created, so a container that cannot take a child
    // throws and leaves the hosting as it was.
    if (containerWidget == nullptr || !(GTK_IS_OVERLAY(containerWidget) || GTK_IS_BOX(containerWidget))) {
        throw std::invalid_argument("A hosted view needs a box or an overlay read from GTK to go into.");
    }
    ViewHosting::attach(hosted, container, constraints);
    auto record = std::make_shared<Hosted>();
    record->view = hosted;
    record->container = containerWidget;
    // Sinking the floating reference makes the record an owner, next to the container that will
    // hold the box.
    record->box = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
    gtk_widget_set_name(record->box, hosted->class_name().c_str());
    // Without a matching constraint the box sits at the end edge, centred vertically. A leading
    // constraint on the hosted view moves it to the start edge and a top one to the top; only the
    // presence of such a constraint counts here, not its other values.
    gtk_widget_set_halign(record->box, GTK_ALIGN_END);
    gtk_widget_set_valign(record->box, GTK_ALIGN_CENTER);
    for (const view::LayoutConstraint& constraint : constraints) {
        if (constraint.item == hosted.get() &&
            constraint.attribute == view::LayoutConstraint::Attribute::leading) {
            gtk_widget_set_halign(record->box, GTK_ALIGN_START);
        }
        if (constraint.item == hosted.get() &&
            constraint.attribute == view::LayoutConstraint::Attribute::top) {
            gtk_widget_set_valign(record->box, GTK_ALIGN_START);
        }
    }
    if (GTK_IS_OVERLAY(containerWidget)) {
        gtk_overlay_add_overlay(GTK_OVERLAY(containerWidget), record->box);
    } else {
        // The box asks for the spare height, which gives its vertical alignment room to work in.
        gtk_widget_set_vexpand(record->box, TRUE);
        gtk_box_append(GTK_BOX(containerWidget), record->box);
    }
    // The observer holds the record weakly: the view does not keep it alive, and a change after
    // the hosting has gone does nothing.
    std::weak_ptr<Hosted> weak = record;
    hosted->set_change_observer([weak](View&) {
        auto held = weak.lock();
        // A redraw that is already queued covers further changes, so ten changes in one turn cost
        // one draw.
        if (!held || held->idle != 0) {
            return;
        }
        held->idle = g_idle_add(
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<Hosted*>(data);
                // Cleared before drawing, so that a change raised during the draw can queue
                // another one.
                self->idle = 0;
                self->draw();
                return G_SOURCE_REMOVE;
            },
            held.get());
    });
    record->realize = g_signal_connect(record->box, "realize", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                           static_cast<Hosted*>(data)->watchFrames();
                                       }),
                                       record.get());
    // Adding the box to a live container may have realized it before the handler was connected, so
    // the clock is also tried directly.
    record->watchFrames();
    record->draw();
    hosted_[hosted.get()] = std::move(record);
}

// Undoes attach. A view that is not hosted here skips the widget work but still reaches the base
// class.
void GtkViewHosting::detach(const std::shared_ptr<view::View>& hosted) {
    const auto found = hosted_.find(hosted.get());
    if (found != hosted_.end()) {
        GtkWidget* box = found->second->box;
        if (GTK_IS_OVERLAY(found->second->container)) {
            gtk_overlay_remove_overlay(GTK_OVERLAY(found->second->container), box);
        } else {
            gtk_box_remove(GTK_BOX(found->second->container), box);
        }
        // Stops change reports first; erasing the record then cancels a queued redraw, disconnects
        // its handlers and releases the box.
        hosted->set_change_observer(nullptr);
        hosted_.erase(found);
    }
    ViewHosting::detach(hosted);
}

// Gives null for a view that is not hosted. The pointer is borrowed: the record's reference to the
// box ends with detach or with the hosting itself.
GtkWidget* GtkViewHosting::hosting_widget(const view::View& hosted) const {
    const auto found = hosted_.find(&hosted);
    return found == hosted_.end() ? nullptr : found->second->box;
}

}  // namespace tavit::platform::gtk
