#include "tavit/gtk/ViewRenderer.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "WidgetView.h"
#include "tavit/gtk/GtkWindowSource.h"

namespace tavit::platform::gtk {

namespace {

// The platform's default spacing between the views of a stack.
constexpr int kDefaultSpacing = 8;

std::string px(double points) {
    char text[32];
    std::snprintf(text, sizeof text, "%gpx", points);
    return text;
}

// A colour as CSS: "#RRGGBB" as it is; a named colour of the bundle has no value here and is left out.
std::string css_color(const view::Color& color) {
    return color.rgb() ? color.name : std::string();
}

// Styles `widget` alone (not its children): a provider of the widget's own style context.
void apply_css(GtkWidget* widget, const std::string& declarations) {
    if (declarations.empty()) {
        return;
    }
    GtkCssProvider* provider = gtk_css_provider_new();
    const std::string css = "* {" + declarations + "}";
    gtk_css_provider_load_from_data(provider, css.c_str(), -1);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_USER);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(provider);
}

std::string font_css(const view::Font& font) {
    std::string css;
    if (font.is_system()) {
        css.append(font.monospaced ? "font-family: monospace;" : "font-family: sans-serif;");
    } else if (!font.name.empty()) {
        css.append("font-family: \"").append(font.name).append("\";");
    }
    if (font.size > 0) {
        css.append("font-size: ").append(px(font.size)).append(";");
    }
    const char* weight = "400";
    switch (font.weight) {
        case view::FontWeight::regular:
            weight = "400";
            break;
        case view::FontWeight::semibold:
            weight = "600";
            break;
        case view::FontWeight::bold:
            weight = "700";
            break;
        case view::FontWeight::heavy:
            weight = "800";
            break;
    }
    css.append("font-weight: ").append(weight).append(";");
    return css;
}

GtkAlign align_of(view::Alignment alignment) {
    switch (alignment) {
        case view::Alignment::leading:
            return GTK_ALIGN_START;
        case view::Alignment::trailing:
            return GTK_ALIGN_END;
        case view::Alignment::center:
            break;
    }
    return GTK_ALIGN_CENTER;
}

// The icon of the symbol theme that stands for a system symbol name.
const char* icon_name(const std::string& symbol) {
    if (symbol == "xmark") {
        return "window-close-symbolic";
    }
    if (symbol == "arrow.triangle.branch") {
        return "media-playlist-shuffle-symbolic";
    }
    return "image-missing-symbolic";
}

// The widget keeps its view alive.
void keep_view(GtkWidget* widget, std::shared_ptr<view::View> view) {
    auto owner = std::make_unique<std::shared_ptr<view::View>>(std::move(view));
    g_object_set_data_full(G_OBJECT(widget), "tavit-view", owner.release(), [](gpointer data) {
        const std::unique_ptr<std::shared_ptr<view::View>> owned(
            static_cast<std::shared_ptr<view::View>*>(data));
    });
}

view::View* view_of(gpointer widget) {
    auto* owner =
        static_cast<std::shared_ptr<view::View>*>(g_object_get_data(G_OBJECT(widget), "tavit-view"));
    return owner ? owner->get() : nullptr;
}

void on_enter(GtkEventControllerMotion*, double, double, gpointer widget) {
    if (view::View* view = view_of(widget)) {
        view->hover(true);
    }
}

void on_leave(GtkEventControllerMotion*, gpointer widget) {
    if (view::View* view = view_of(widget)) {
        view->hover(false);
    }
}

void on_released(GtkGestureClick* gesture, int, double x, double y, gpointer widget) {
    GtkWidget* self = GTK_WIDGET(widget);
    // A tap is a click released inside the view.
    if (x < 0 || y < 0 || x > gtk_widget_get_width(self) || y > gtk_widget_get_height(self)) {
        return;
    }
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    if (view::View* view = view_of(widget)) {
        view->tap();
    }
}

void on_clicked(GtkButton* button, gpointer) {
    if (view::View* view = view_of(button)) {
        view->tap();
    }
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
    if (const view::View* view = view_of(child)) {
        graphene_point_init(&by, static_cast<float>(view->offset().width),
                            static_cast<float>(view->offset().height));
    }
    gtk_widget_allocate(child, width, height, baseline, gsk_transform_translate(nullptr, &by));
}

void unparent_popover(GtkWidget*, gpointer popover) {
    gtk_widget_unparent(GTK_WIDGET(popover));
}

void popup_when_mapped(GtkWidget*, gpointer popover) {
    gtk_popover_popup(GTK_POPOVER(popover));
}

GtkWidget* content_widget(const std::shared_ptr<view::View>& view) {
    if (GtkWidget* hosted = widget_of(*view)) {
        if (GtkWidget* parent = gtk_widget_get_parent(hosted)) {
            // Moving from the tree it was rendered into before.
            g_object_ref(hosted);
            if (GTK_IS_BOX(parent)) {
                gtk_box_remove(GTK_BOX(parent), hosted);
            } else {
                gtk_widget_unparent(hosted);
            }
            g_object_unref(hosted);
        }
        return hosted;
    }
    if (const auto* stack = dynamic_cast<const view::StackView*>(view.get())) {
        const bool vertical = stack->axis() == view::Axis::vertical;
        GtkWidget* box = gtk_box_new(vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL,
                                     static_cast<int>(stack->spacing().value_or(kDefaultSpacing)));
        // A stack of a fixed length along its axis centres its content there, as a frame does; a box packs
        // at its start, so the children share the room and each centres in its share.
        bool centres = vertical ? view->fixed_height().has_value() : view->fixed_width().has_value();
        for (const auto& subview : view->subviews()) {
            if (vertical ? subview->fills_height() : subview->fills_width()) {
                centres = false;
            }
        }
        for (const auto& subview : view->subviews()) {
            GtkWidget* child = render(subview);
            // Across the axis, the stack's alignment places a child that does not fill.
            if (vertical && !subview->fills_width()) {
                gtk_widget_set_halign(child, align_of(stack->alignment()));
            }
            if (!vertical && !subview->fills_height()) {
                gtk_widget_set_valign(child, align_of(stack->alignment()));
            }
            if (centres && vertical) {
                gtk_widget_set_vexpand(child, TRUE);
                gtk_widget_set_valign(child, GTK_ALIGN_CENTER);
            } else if (centres) {
                gtk_widget_set_hexpand(child, TRUE);
                gtk_widget_set_halign(child, GTK_ALIGN_CENTER);
            }
            gtk_box_append(GTK_BOX(box), child);
        }
        return box;
    }
    if (const auto* text = dynamic_cast<const view::TextView*>(view.get())) {
        GtkWidget* label = gtk_label_new(text->text().c_str());
        gtk_label_set_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_xalign(GTK_LABEL(label), text->alignment() == view::Alignment::leading    ? 0.f
                                               : text->alignment() == view::Alignment::trailing ? 1.f
                                                                                                : .5f);
        std::string css = font_css(text->font());
        if (const std::string color = css_color(text->color()); !color.empty()) {
            css.append("color: ").append(color).append(";");
        }
        if (text->underlined()) {
            css.append("text-decoration: underline;");
        }
        apply_css(label, css);
        return label;
    }
    if (const auto* image = dynamic_cast<const view::ImageView*>(view.get())) {
        GtkWidget* widget = nullptr;
        std::string css;
        if (image->source() == view::ImageView::Source::systemSymbol) {
            widget = gtk_image_new_from_icon_name(icon_name(image->name()));
            if (image->symbol_font()) {
                css.append("-gtk-icon-size: ").append(px(image->symbol_font()->size)).append(";");
            }
        } else {
            widget = gtk_picture_new_for_filename(image->name().c_str());
            gtk_picture_set_content_fit(GTK_PICTURE(widget),
                                        image->content_mode() == view::ImageView::ContentMode::fit
                                            ? GTK_CONTENT_FIT_CONTAIN
                                            : GTK_CONTENT_FIT_FILL);
        }
        if (image->tint()) {
            if (const std::string color = css_color(*image->tint()); !color.empty()) {
                css.append("color: ").append(color).append(";");
            }
        }
        apply_css(widget, css);
        return widget;
    }
    if (const auto* button = dynamic_cast<const view::ButtonView*>(view.get())) {
        GtkWidget* widget = gtk_button_new_with_label(button->title().c_str());
        std::string css = font_css(button->font());
        css.append("padding: 0; min-width: 0; min-height: 0; box-shadow: none; background-image: none;");
        if (const std::string color = css_color(button->foreground()); !color.empty()) {
            css.append("color: ").append(color).append(";");
        }
        if (const std::string color = css_color(button->background()); !color.empty()) {
            css.append("background-color: ").append(color).append(";");
        }
        css.append("border-radius: ").append(px(button->corner_radius())).append(";");
        if (button->border_width() > 0) {
            css.append("border: ").append(px(button->border_width())).append(" solid ");
            css.append(css_color(button->border_color())).append(";");
        } else {
            css.append("border: none;");
        }
        apply_css(widget, css);
        g_signal_connect(widget, "clicked", G_CALLBACK(on_clicked), nullptr);
        return widget;
    }
    // A plain view lays its subviews out one over another.
    GtkWidget* overlay = gtk_overlay_new();
    bool first = true;
    for (const auto& subview : view->subviews()) {
        if (first) {
            gtk_overlay_set_child(GTK_OVERLAY(overlay), render(subview));
            first = false;
        } else {
            gtk_overlay_add_overlay(GTK_OVERLAY(overlay), render(subview));
        }
    }
    return overlay;
}

}  // namespace

GtkWidget* render(const std::shared_ptr<view::View>& view) {
    GtkWidget* widget = content_widget(view);
    const bool hosted = widget_of(*view) != nullptr;
    if (!hosted) {
        gtk_widget_set_name(
            widget, view->identifier().empty() ? view->class_name().c_str() : view->identifier().c_str());
        keep_view(widget, view);
    }

    std::string css;
    const view::Insets& padding = view->padding();
    if (padding != view::Insets{}) {
        css.append("padding: ").append(px(padding.top)).append(" ").append(px(padding.trailing));
        css.append(" ").append(px(padding.bottom)).append(" ").append(px(padding.leading)).append(";");
    }
    if (view->background()) {
        if (const std::string color = css_color(*view->background()); !color.empty()) {
            css.append("background-color: ").append(color).append("; background-image: none;");
        }
    }
    if (view->clips_to_circle()) {
        css.append("border-radius: 50%;");
        gtk_widget_set_overflow(widget, GTK_OVERFLOW_HIDDEN);
    }
    apply_css(widget, css);

    const int width = view->fixed_width()          ? static_cast<int>(*view->fixed_width())
                      : view->min_size().width > 0 ? static_cast<int>(view->min_size().width)
                                                   : -1;
    const int height = view->fixed_height()          ? static_cast<int>(*view->fixed_height())
                       : view->min_size().height > 0 ? static_cast<int>(view->min_size().height)
                                                     : -1;
    gtk_widget_set_size_request(widget, width, height);
    // A fixed length never grows, whatever its content would take: expansion stops here.
    if (view->fills_width()) {
        gtk_widget_set_hexpand(widget, TRUE);
        gtk_widget_set_halign(widget, GTK_ALIGN_FILL);
    } else if (view->fixed_width()) {
        gtk_widget_set_hexpand(widget, FALSE);
        gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
    }
    if (view->fills_height()) {
        gtk_widget_set_vexpand(widget, TRUE);
        gtk_widget_set_valign(widget, GTK_ALIGN_FILL);
    } else if (view->fixed_height()) {
        gtk_widget_set_vexpand(widget, FALSE);
        gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
    }

    if (view->has_hover_handler()) {
        GtkEventController* motion = gtk_event_controller_motion_new();
        g_signal_connect(motion, "enter", G_CALLBACK(on_enter), widget);
        g_signal_connect(motion, "leave", G_CALLBACK(on_leave), widget);
        gtk_widget_add_controller(widget, motion);
    }
    if (view->has_tap_handler() && !GTK_IS_BUTTON(widget)) {
        GtkGesture* click = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
        g_signal_connect(click, "released", G_CALLBACK(on_released), widget);
        gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
    }

    if (view->popover()) {
        GtkWidget* popover = gtk_popover_new();
        gtk_popover_set_autohide(GTK_POPOVER(popover), FALSE);
        gtk_popover_set_child(GTK_POPOVER(popover), render(view->popover()));
        gtk_widget_set_parent(popover, widget);
        g_signal_connect(widget, "destroy", G_CALLBACK(unparent_popover), popover);
        if (view->popover_shown()) {
            if (gtk_widget_get_mapped(widget)) {
                gtk_popover_popup(GTK_POPOVER(popover));
            } else {
                g_signal_connect(widget, "map", G_CALLBACK(popup_when_mapped), popover);
            }
        }
    }

    if (view->offset() != view::Size{}) {
        GtkWidget* wrapper = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_layout_manager(wrapper,
                                      gtk_custom_layout_new(nullptr, offset_measure, offset_allocate));
        gtk_widget_set_hexpand(wrapper, gtk_widget_get_hexpand(widget));
        gtk_widget_set_vexpand(wrapper, gtk_widget_get_vexpand(widget));
        gtk_widget_set_halign(wrapper, gtk_widget_get_halign(widget));
        gtk_widget_set_valign(wrapper, gtk_widget_get_valign(widget));
        gtk_box_append(GTK_BOX(wrapper), widget);
        return wrapper;
    }
    return widget;
}

std::shared_ptr<view::View> hosted_widget(GtkWidget* widget, std::string class_name) {
    auto view = std::make_shared<WidgetView>(widget, class_name,
                                             std::vector<std::string>{std::string(view::kViewClass)});
    view->set_native(std::shared_ptr<void>(g_object_ref_sink(widget), g_object_unref));
    return view;
}

// --- HostingWidget -------------------------------------------------------------------------------

namespace {

struct PendingRebuild {
    std::weak_ptr<HostingWidget*> target;
};

gboolean rebuild_when_idle(gpointer data) {
    std::unique_ptr<PendingRebuild> pending(static_cast<PendingRebuild*>(data));
    if (auto target = pending->target.lock(); target && *target) {
        (*target)->invalidate();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

HostingWidget::HostingWidget(std::function<std::shared_ptr<view::View>()> body)
    : body_(std::move(body)),
      box_(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)))),
      self_(std::make_shared<HostingWidget*>(this)) {
    gtk_widget_set_name(box_, "NSHostingView");
    gtk_widget_set_hexpand(box_, TRUE);
    gtk_widget_set_vexpand(box_, TRUE);
    invalidate();
}

HostingWidget::~HostingWidget() {
    *self_ = nullptr;
    // The tree's views (and the hosted widgets) go with the box's children.
    while (GtkWidget* child = gtk_widget_get_first_child(box_)) {
        gtk_box_remove(GTK_BOX(box_), child);
    }
    g_object_unref(box_);
}

void HostingWidget::invalidate() {
    while (GtkWidget* child = gtk_widget_get_first_child(box_)) {
        gtk_box_remove(GTK_BOX(box_), child);
    }
    root_ = body_();
    if (!root_) {
        return;
    }
    // A change heard from inside an event of the old tree rebuilds once that event is over.
    root_->set_change_observer([weak = std::weak_ptr<HostingWidget*>(self_)](view::View&) {
        g_idle_add(rebuild_when_idle, std::make_unique<PendingRebuild>(PendingRebuild{weak}).release());
    });
    GtkWidget* widget = render(root_);
    gtk_widget_set_vexpand(widget, TRUE);
    gtk_widget_set_hexpand(widget, TRUE);
    gtk_box_append(GTK_BOX(box_), widget);
}

// --- Cursor stack, pasteboard, snapshots ---------------------------------------------------------

GtkCursorStack::GtkCursorStack(GtkWidget* widget) : widget_(GTK_WIDGET(g_object_ref(widget))) {}

GtkCursorStack::~GtkCursorStack() {
    g_object_unref(widget_);
}

void GtkCursorStack::push(view::Cursor cursor) {
    stack_.push(cursor);
    apply();
}

void GtkCursorStack::pop() {
    stack_.pop();
    apply();
}

void GtkCursorStack::apply() {
    const bool hand = !stack_.stack().empty() && stack_.stack().back() == view::Cursor::pointingHand;
    gtk_widget_set_cursor_from_name(widget_, hand ? "pointer" : nullptr);
}

void GtkPasteboard::set_string(const std::string& text) {
    if (GdkDisplay* display = gdk_display_get_default()) {
        gdk_clipboard_set_text(gdk_display_get_clipboard(display), text.c_str());
    }
}

bool save_png(GtkWidget* widget, const std::filesystem::path& path) {
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget);
    if (width <= 0 || height <= 0 || !native) {
        return false;
    }
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) {
        return false;
    }
    GskRenderer* renderer = gtk_native_get_renderer(native);
    graphene_rect_t bounds;
    graphene_rect_init(&bounds, 0.f, 0.f, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    gsk_render_node_unref(node);
    const bool saved = texture && gdk_texture_save_to_png(texture, path.c_str());
    if (texture) {
        g_object_unref(texture);
    }
    return saved;
}

}  // namespace tavit::platform::gtk
