#include "tavit/gtk/ViewRenderer.h"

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

#include "WidgetView.h"
#include "tavit/gtk/GtkWindowSource.h"

namespace tavit::platform::gtk {

namespace {

using view::View;

constexpr const char* kViewKey = "tavit-view";
constexpr const char* kIdentifierKey = "tavit-view-identifier";
constexpr const char* kPlacementKey = "tavit-overlay-placement";
// The popover a view's widget carries (the widget is its parent).
constexpr const char* kPopoverKey = "tavit-popover";
// The platform's default spacing between the views of a stack.
constexpr int kDefaultSpacing = 8;

// Widgets know their view weakly: a view dropped from its tree is not driven any more, and a hosted view's
// drawing, which the view keeps, does not keep the view.
void bind(GtkWidget* widget, const std::shared_ptr<View>& view) {
    g_object_set_data_full(G_OBJECT(widget), kViewKey, new std::weak_ptr<View>(view),
                           [](gpointer data) { delete static_cast<std::weak_ptr<View>*>(data); });
}

std::shared_ptr<View> bound(gpointer widget) {
    auto* weak = static_cast<std::weak_ptr<View>*>(g_object_get_data(G_OBJECT(widget), kViewKey));
    return weak ? weak->lock() : nullptr;
}

std::string px(double points) {
    char text[32];
    std::snprintf(text, sizeof text, "%gpx", points);
    return text;
}

std::map<std::string, view::Color>& named_colors() {
    static std::map<std::string, view::Color> colors;
    return colors;
}

// A named colour of the bundle as its value; any other colour as it is.
view::Color resolved(const view::Color& color) {
    if (color.is_clear() || color.rgb()) {
        return color;
    }
    const auto found = named_colors().find(color.name);
    return found != named_colors().end() ? found->second : color;
}

// A colour as CSS: "#RRGGBB" as it is, clear transparent, a named colour as its value; a named colour
// without one is left out, so the toolkit's own colour shows.
std::string css_color(const view::Color& color) {
    const view::Color value = resolved(color);
    if (value.is_clear()) {
        return "transparent";
    }
    return value.rgb() ? value.name : std::string();
}

// What a widget's style says, in two slots: the look of the view's kind (a text's font and colour, a
// button's fill) and the frame every view has (padding, decoration). Each slot is one provider of the
// widget's own style context (it styles the widget alone, not its children), loaded again when the view
// changes, so that a control whose look changes keeps its widget.
enum class CssSlot { kind, frame };

void apply_css(GtkWidget* widget, const std::string& declarations, CssSlot slot = CssSlot::kind) {
    const char* key = slot == CssSlot::kind ? "tavit-kind-css" : "tavit-frame-css";
    auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), key));
    if (provider == nullptr) {
        if (declarations.empty()) {
            return;
        }
        provider = gtk_css_provider_new();
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_USER);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_object_set_data_full(G_OBJECT(widget), key, provider, g_object_unref);
    }
    const std::string css = "* {" + declarations + "}";
    gtk_css_provider_load_from_data(provider, css.c_str(), -1);
}

std::map<std::string, FontFace>& font_faces() {
    static std::map<std::string, FontFace> faces;
    return faces;
}

std::string font_css(const view::Font& font) {
    std::string css;
    std::optional<int> face_weight;
    if (font.is_system()) {
        css.append(font.monospaced ? "font-family: monospace;" : "font-family: sans-serif;");
    } else if (const auto face = font_faces().find(font.name); face != font_faces().end()) {
        css.append("font-family: \"").append(face->second.family).append("\";");
        face_weight = face->second.weight;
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
        case view::FontWeight::medium:
            weight = "500";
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
    css.append("font-weight: ").append(face_weight ? std::to_string(*face_weight) : std::string(weight));
    css.append(";");
    return css;
}

std::string decoration_css(const view::Decoration& decoration) {
    if (decoration == view::Decoration{}) {
        return {};
    }
    std::string css;
    const std::string fill = css_color(decoration.fill);
    const std::string fill_end =
        decoration.gradient_end.is_clear() ? std::string() : css_color(decoration.gradient_end);
    if (!fill.empty() && !fill_end.empty()) {
        css.append("background-color: transparent; background-image: linear-gradient(to bottom, ")
            .append(fill)
            .append(", ")
            .append(fill_end)
            .append(");");
    } else if (!fill.empty()) {
        css.append("background-color: ").append(fill).append("; background-image: none;");
    }
    css.append("border-radius: ")
        .append(decoration.capsule ? std::string("9999px") : px(decoration.corner_radius))
        .append(";");
    if (decoration.border_width > 0) {
        if (const std::string border = css_color(decoration.border); !border.empty()) {
            // An inner line: the outline adds nothing to the size, as a stroke over the shape.
            css.append("box-shadow: inset 0 0 0 ").append(px(decoration.border_width)).append(" ");
            css.append(border).append(";");
        }
    }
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

// The icon of the symbol theme that stands for a system symbol name; an icon theme's own name as it is.
const char* icon_name(const std::string& symbol) {
    if (symbol == "xmark") {
        return "window-close-symbolic";
    }
    if (symbol == "arrow.triangle.branch") {
        return "media-playlist-shuffle-symbolic";
    }
    if (symbol.find('-') != std::string::npos && symbol.find('.') == std::string::npos) {
        return symbol.c_str();
    }
    return "image-missing-symbolic";
}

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
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer tapped) {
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

// Fixed frames: a box of one child whose fixed length along an axis is both what it asks for and what the
// child gets there (a size request alone is only a least size: a label would ask for its whole line and
// stretch the frame). Along the other axis it measures as the child does for that length, so text wraps at
// the frame's width and grows downwards. The child sits centred in what the box is given.
struct FixedFrame {
    std::optional<double> width;
    std::optional<double> height;
};

constexpr const char* kFixedFrameKey = "tavit-fixed-frame";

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

GtkWidget* render_stack(const view::StackView& stack) {
    const bool vertical = stack.axis() == view::Axis::vertical;
    GtkWidget* box = gtk_box_new(vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL,
                                 static_cast<int>(stack.spacing().value_or(kDefaultSpacing)));
    // A stack of a fixed length along its axis centres its content there, as a frame does; a box packs at
    // its start, so the children share the room and each centres in its share.
    bool centres = vertical ? stack.fixed_height().has_value() : stack.fixed_width().has_value();
    for (const auto& subview : stack.subviews()) {
        if (vertical ? subview->fills_height() : subview->fills_width()) {
            centres = false;
        }
    }
    for (const auto& subview : stack.subviews()) {
        GtkWidget* child = render_view(subview);
        // Across the axis, the stack's alignment places a child that does not fill.
        if (vertical && !subview->fills_width()) {
            gtk_widget_set_halign(child, align_of(stack.alignment()));
        }
        if (!vertical && !subview->fills_height()) {
            gtk_widget_set_valign(child, align_of(stack.alignment()));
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

// A text's words, alignment, font and colour on its label: when it is drawn and each time it changes.
void show_text(GtkWidget* label, const view::TextView& text) {
    if (std::strcmp(gtk_label_get_text(GTK_LABEL(label)), text.text().c_str()) != 0) {
        gtk_label_set_text(GTK_LABEL(label), text.text().c_str());
    }
    gtk_label_set_xalign(GTK_LABEL(label), text.alignment() == view::Alignment::leading    ? 0.f
                                           : text.alignment() == view::Alignment::trailing ? 1.f
                                                                                           : .5f);
    gtk_label_set_justify(GTK_LABEL(label), text.alignment() == view::Alignment::center ? GTK_JUSTIFY_CENTER
                                            : text.alignment() == view::Alignment::trailing
                                                ? GTK_JUSTIFY_RIGHT
                                                : GTK_JUSTIFY_LEFT);
    std::string css = font_css(text.font());
    if (const std::string color = css_color(text.color()); !color.empty()) {
        css.append("color: ").append(color).append(";");
    }
    if (text.underlined()) {
        css.append("text-decoration: underline;");
    }
    apply_css(label, css);
}

GtkWidget* render_text(const view::TextView& text) {
    GtkWidget* label = gtk_label_new(text.text().c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    // Asking for a whole line, it wraps only where it is given less.
    gtk_label_set_natural_wrap_mode(GTK_LABEL(label), GTK_NATURAL_WRAP_NONE);
    show_text(label, text);
    return label;
}

GtkWidget* render_symbol(const std::string& name, int pixel_size) {
    GtkWidget* widget = gtk_image_new_from_icon_name(icon_name(name));
    if (pixel_size > 0) {
        gtk_image_set_pixel_size(GTK_IMAGE(widget), pixel_size);
    }
    return widget;
}

// The picture of a file or of bytes in memory; null when it cannot be read.
GdkTexture* read_texture(const view::ImageView& image) {
    if (image.source() != view::ImageView::Source::data) {
        return gdk_texture_new_from_filename(image.name().c_str(), nullptr);
    }
    if (!image.data() || image.data()->empty()) {
        return nullptr;
    }
    GBytes* bytes = g_bytes_new(image.data()->data(), image.data()->size());
    GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
    g_bytes_unref(bytes);
    return texture;
}

GtkWidget* render_image(const view::ImageView& image) {
    GtkWidget* widget = nullptr;
    std::string css;
    // A picture in a fixed frame draws at that size (as an icon does), asking for no more room.
    const int fixed =
        static_cast<int>(std::max(image.fixed_width().value_or(0), image.fixed_height().value_or(0)));
    if (image.source() == view::ImageView::Source::systemSymbol) {
        widget = render_symbol(image.name(), fixed);
        if (image.symbol_font()) {
            css.append("-gtk-icon-size: ").append(px(image.symbol_font()->size)).append(";");
        }
    } else if (GdkTexture* texture = read_texture(image)) {
        if (fixed > 0) {
            widget = gtk_image_new_from_paintable(GDK_PAINTABLE(texture));
            gtk_image_set_pixel_size(GTK_IMAGE(widget), fixed);
        } else {
            widget = gtk_picture_new_for_paintable(GDK_PAINTABLE(texture));
            gtk_picture_set_content_fit(GTK_PICTURE(widget),
                                        image.content_mode() == view::ImageView::ContentMode::fit
                                            ? GTK_CONTENT_FIT_CONTAIN
                                            : GTK_CONTENT_FIT_FILL);
        }
        g_object_unref(texture);
        gtk_widget_add_css_class(widget, "tavit-image");
    } else if (image.fallback_symbol()) {
        widget = render_symbol(*image.fallback_symbol(), fixed);
        gtk_widget_add_css_class(widget, "tavit-fallback-symbol");
    } else {
        widget = gtk_picture_new();
    }
    if (image.tint()) {
        if (const std::string color = css_color(*image.tint()); !color.empty()) {
            css.append("color: ").append(color).append(";");
        }
    }
    apply_css(widget, css);
    return widget;
}

GtkWidget* render_shape(const view::ShapeView& shape) {
    GtkWidget* widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(widget, static_cast<int>(shape.size().width),
                                static_cast<int>(shape.size().height));
    gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
    std::string css;
    if (const std::string fill = css_color(shape.fill()); !fill.empty()) {
        css.append("background-color: ").append(fill).append(";");
    }
    if (shape.rotation_degrees() != 0) {
        char rotation[48];
        std::snprintf(rotation, sizeof rotation, "transform: rotate(%gdeg);", shape.rotation_degrees());
        css.append(rotation);
    }
    apply_css(widget, css);
    return widget;
}

GtkWidget* render_overlay(const view::OverlayView& overlay) {
    GtkWidget* widget = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(widget), render_view(overlay.base()));
    for (std::size_t i = 1; i < overlay.subviews().size(); ++i) {
        GtkWidget* child = render_view(overlay.subviews()[i]);
        const view::OverlayView::Placement& placement = overlay.placement(i);
        g_object_set_data_full(
            G_OBJECT(child), kPlacementKey, new view::OverlayView::Placement(placement),
            [](gpointer data) { delete static_cast<view::OverlayView::Placement*>(data); });
        gtk_widget_set_can_target(child, placement.takes_pointer);
        gtk_overlay_add_overlay(GTK_OVERLAY(widget), child);
    }
    g_signal_connect(widget, "get-child-position", G_CALLBACK(place_overlay), nullptr);
    return widget;
}

// A button's label (after a small progress indicator while it shows progress), colours, border and state:
// when it is drawn and each time it changes.
void show_button(GtkWidget* widget, const view::ButtonView& button) {
    GtkWidget* child = gtk_button_get_child(GTK_BUTTON(widget));
    if (button.shows_progress()) {
        GtkWidget* row = child != nullptr && GTK_IS_BOX(child) ? child : nullptr;
        if (row == nullptr) {
            row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kDefaultSpacing);
            gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
            GtkWidget* spinner = gtk_spinner_new();
            gtk_spinner_start(GTK_SPINNER(spinner));
            gtk_box_append(GTK_BOX(row), spinner);
            gtk_box_append(GTK_BOX(row), gtk_label_new(nullptr));
            gtk_button_set_child(GTK_BUTTON(widget), row);
        }
        gtk_label_set_text(GTK_LABEL(gtk_widget_get_last_child(row)), button.title().c_str());
    } else {
        const char* shown = gtk_button_get_label(GTK_BUTTON(widget));
        if (shown == nullptr || button.title() != shown) {
            gtk_button_set_label(GTK_BUTTON(widget), button.title().c_str());
        }
        if (GtkWidget* label = gtk_button_get_child(GTK_BUTTON(widget)); label && GTK_IS_LABEL(label)) {
            gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
            gtk_label_set_wrap(GTK_LABEL(label), TRUE);
        }
    }
    std::string css = font_css(button.font());
    css.append("padding: 0; min-width: 0; min-height: 0; border: none; background-image: none;");
    if (const std::string color = css_color(button.foreground()); !color.empty()) {
        css.append("color: ").append(color).append(";");
    }
    if (const std::string color = css_color(button.background()); !color.empty()) {
        css.append("background-color: ").append(color).append(";");
    }
    css.append("border-radius: ").append(px(button.corner_radius())).append(";");
    const std::string border = css_color(button.border_color());
    if (button.border_width() > 0 && !border.empty()) {
        // A stroke inside the edge: a wider border does not make the button larger.
        css.append("box-shadow: inset 0 0 0 ").append(px(button.border_width())).append(" ");
        css.append(border).append(";");
    } else {
        css.append("box-shadow: none;");
    }
    apply_css(widget, css);
    // A disabled button still follows the pointer (its hover look lies around it, and an insensitive widget
    // hears no crossing, so it would keep the look it had when it was disabled); its view ignores the taps.
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_DISABLED, !button.is_enabled(),
                                -1);
}

GtkWidget* render_button(const view::ButtonView& button) {
    GtkWidget* widget = gtk_button_new();
    show_button(widget, button);
    g_signal_connect(widget, "clicked", G_CALLBACK(on_clicked), nullptr);
    return widget;
}

// A scroll view: its content at the scroll view's width, from the top, scrolled vertically only. Shown
// indicators stay on screen (no overlay scroll bar that appears only while scrolling).
GtkWidget* render_scroll(const view::ScrollView& scroll) {
    GtkWidget* widget = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widget), GTK_POLICY_NEVER,
                                   scroll.shows_indicators() ? GTK_POLICY_AUTOMATIC : GTK_POLICY_EXTERNAL);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(widget), !scroll.shows_indicators());
    GtkWidget* content = render_view(scroll.content());
    gtk_widget_set_valign(content, GTK_ALIGN_START);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(widget), content);
    return widget;
}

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
    auto reference = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* weak) {
        g_weak_ref_clear(weak);
        delete weak;
    });
    g_weak_ref_init(reference.get(), widget);
    return [reference, changed](View& view) {
        if (auto* alive = static_cast<GtkWidget*>(g_weak_ref_get(reference.get()))) {
            changed(alive, view);
            g_object_unref(alive);
        } else if (View* parent = view.superview()) {
            parent->notify_changed();
        }
    };
}

constexpr const char* kPathAnimatorKey = "tavit-path-animator";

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

struct PathAnimator {
    PathPresentation from;
    PathPresentation to;
    PathPresentation shown;
    double start = 0;
    view::Animation animation;
    guint tick = 0;
};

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
    auto* animator = new PathAnimator;
    animator->shown = animator->to = path_values(path);
    g_object_set_data_full(G_OBJECT(area), kPathAnimatorKey, animator,
                           [](gpointer data) { delete static_cast<PathAnimator*>(data); });
    // Its changes redraw this drawing only; the tree around it stays as it is.
    path.set_change_observer(widget_observer(area, path_changed));
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area),
                                       static_cast<int>(path.fixed_width().value_or(0)));
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area),
                                        static_cast<int>(path.fixed_height().value_or(0)));
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw_path, nullptr, nullptr);
    return area;
}

// A plain view: with an aspect ratio, an aspect frame around its first subview; else its subviews one over
// another.
GtkWidget* render_plain(const View& view) {
    if (const auto& ratio = view.aspect_ratio()) {
        GtkWidget* frame = gtk_aspect_frame_new(0.5F, 0.5F, static_cast<float>(*ratio), FALSE);
        if (!view.subviews().empty()) {
            gtk_aspect_frame_set_child(GTK_ASPECT_FRAME(frame), render_view(view.subviews().front()));
        }
        return frame;
    }
    GtkWidget* overlay = gtk_overlay_new();
    bool first = true;
    for (const auto& subview : view.subviews()) {
        GtkWidget* child = render_view(subview);
        if (first) {
            gtk_overlay_set_child(GTK_OVERLAY(overlay), child);
            first = false;
        } else {
            gtk_overlay_add_overlay(GTK_OVERLAY(overlay), child);
        }
    }
    return overlay;
}

constexpr const char* kCrossFadeKey = "tavit-cross-fade";
struct CrossFade;
CrossFade* cross_fade(GtkWidget* box);
GtkWidget* entering_content(GtkWidget* box);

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

// The contents of a transition on screen: the one coming (on top) and those going, with the fade's timing.
struct CrossFade {
    GtkWidget* entering = nullptr;
    std::vector<GtkWidget*> leaving;
    double start = 0;
    view::Animation animation;
    guint tick = 0;
    guint idle = 0;
    bool content_changed = false;
    GWeakRef box;

    CrossFade() { g_weak_ref_init(&box, nullptr); }
    ~CrossFade() {
        if (idle != 0) {
            g_source_remove(idle);
        }
        g_weak_ref_clear(&box);
    }
};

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

// Draws the transition's content again: a new content fades in as its animation says; a change inside the
// content draws it again in place. Runs in an idle turn, never inside an event of the widgets it replaces.
void redraw_transition(GtkWidget* box, CrossFade& fade) {
    const auto transition = std::dynamic_pointer_cast<view::TransitionView>(bound(box));
    if (!transition) {
        return;
    }
    const bool new_content = std::exchange(fade.content_changed, false);
    GtkWidget* replaced = std::exchange(fade.entering, nullptr);
    const std::shared_ptr<View> content = transition->content();
    if (content) {
        fade.entering = render_view(content);
        gtk_widget_set_hexpand(fade.entering, TRUE);
        gtk_widget_set_vexpand(fade.entering, TRUE);
        gtk_widget_set_parent(fade.entering, box);
    }
    const std::optional<view::Animation>& animation = transition->content_animation();
    if (new_content && replaced != nullptr && animation && animation->duration > 0) {
        fade.leaving.push_back(replaced);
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
    if (fade->idle != 0) {
        return;
    }
    fade->idle = g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* pending = static_cast<CrossFade*>(data);
            pending->idle = 0;
            if (auto* alive = static_cast<GtkWidget*>(g_weak_ref_get(&pending->box))) {
                redraw_transition(alive, *pending);
                g_object_unref(alive);
            }
            return G_SOURCE_REMOVE;
        },
        fade);
}

GtkWidget* render_transition(view::TransitionView& transition) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_layout_manager(box, gtk_custom_layout_new(nullptr, layered_measure, layered_allocate));
    auto* fade = new CrossFade;
    g_weak_ref_set(&fade->box, box);
    g_object_set_data_full(G_OBJECT(box), kCrossFadeKey, fade,
                           [](gpointer data) { delete static_cast<CrossFade*>(data); });
    if (const std::shared_ptr<View> content = transition.content()) {
        fade->entering = render_view(content);
        gtk_widget_set_hexpand(fade->entering, TRUE);
        gtk_widget_set_vexpand(fade->entering, TRUE);
        gtk_widget_set_parent(fade->entering, box);
    }
    // A box of a custom layout does not drop children set with gtk_widget_set_parent by itself.
    g_signal_connect(box, "destroy", G_CALLBACK(+[](GtkWidget* self, gpointer) {
                         while (GtkWidget* child = gtk_widget_get_first_child(self)) {
                             gtk_widget_unparent(child);
                         }
                     }),
                     nullptr);
    transition.set_change_observer(widget_observer(box, transition_changed));
    return box;
}

GtkWidget* content_widget(const std::shared_ptr<View>& view) {
    if (GtkWidget* hosted = widget_of(*view)) {
        // Moving from the tree it was rendered into before; the view keeps it alive meanwhile.
        remove_from_parent(hosted);
        return hosted;
    }
    if (const auto* stack = dynamic_cast<const view::StackView*>(view.get())) {
        return render_stack(*stack);
    }
    if (const auto* text = dynamic_cast<const view::TextView*>(view.get())) {
        return render_text(*text);
    }
    if (const auto* image = dynamic_cast<const view::ImageView*>(view.get())) {
        return render_image(*image);
    }
    if (const auto* shape = dynamic_cast<const view::ShapeView*>(view.get())) {
        return render_shape(*shape);
    }
    if (const auto* overlay = dynamic_cast<const view::OverlayView*>(view.get())) {
        return render_overlay(*overlay);
    }
    if (const auto* button = dynamic_cast<const view::ButtonView*>(view.get())) {
        return render_button(*button);
    }
    if (const auto* scroll = dynamic_cast<const view::ScrollView*>(view.get())) {
        return render_scroll(*scroll);
    }
    if (auto* transition = dynamic_cast<view::TransitionView*>(view.get())) {
        return render_transition(*transition);
    }
    if (auto* path = dynamic_cast<view::PathView*>(view.get())) {
        return render_path(*path);
    }
    return render_plain(*view);
}

// The frame every view has, on its widget: padding, decoration, clipping shape and opacity.
void show_frame(GtkWidget* widget, const View& view) {
    std::string css;
    const view::Insets& padding = view.padding();
    if (padding != view::Insets{}) {
        css.append("padding: ").append(px(padding.top)).append(" ").append(px(padding.trailing));
        css.append(" ").append(px(padding.bottom)).append(" ").append(px(padding.leading)).append(";");
    }
    css.append(decoration_css(view.decoration()));
    if (view.clips_to_circle()) {
        css.append("border-radius: 50%;");
    }
    apply_css(widget, css, CssSlot::frame);
    if (view.opacity() < 1 || gtk_widget_get_opacity(widget) < 1) {
        gtk_widget_set_opacity(widget, std::clamp(view.opacity(), 0.0, 1.0));
    }
}

// A control whose look changed (a button's colours or title, a text's colour, a picture's popover):
// shown on the widget it has.
void show_change(GtkWidget* widget, View& changed) {
    if (const auto* button = dynamic_cast<const view::ButtonView*>(&changed)) {
        show_button(widget, *button);
    } else if (const auto* text = dynamic_cast<const view::TextView*>(&changed)) {
        show_text(widget, *text);
    }
    if (auto* popover = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(widget), kPopoverKey))) {
        if (!changed.popover_shown()) {
            gtk_popover_popdown(GTK_POPOVER(popover));
        } else if (gtk_widget_get_mapped(widget)) {
            gtk_popover_popup(GTK_POPOVER(popover));
        }
    }
    show_frame(widget, changed);
}

}  // namespace

const char* rendered_identifier(GtkWidget* widget) {
    return static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kIdentifierKey));
}

void remove_from_parent(GtkWidget* child) {
    GtkWidget* parent = gtk_widget_get_parent(child);
    if (parent == nullptr) {
        return;
    }
    if (GTK_IS_WINDOW(parent)) {
        gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    } else if (GTK_IS_OVERLAY(parent) && gtk_overlay_get_child(GTK_OVERLAY(parent)) != child) {
        gtk_overlay_remove_overlay(GTK_OVERLAY(parent), child);
    } else if (GTK_IS_OVERLAY(parent)) {
        gtk_overlay_set_child(GTK_OVERLAY(parent), nullptr);
    } else if (GTK_IS_BOX(parent)) {
        gtk_box_remove(GTK_BOX(parent), child);
    } else if (GTK_IS_PANED(parent) && gtk_paned_get_end_child(GTK_PANED(parent)) == child) {
        gtk_paned_set_end_child(GTK_PANED(parent), nullptr);
    } else if (GTK_IS_PANED(parent)) {
        gtk_paned_set_start_child(GTK_PANED(parent), nullptr);
    } else if (GTK_IS_ASPECT_FRAME(parent)) {
        gtk_aspect_frame_set_child(GTK_ASPECT_FRAME(parent), nullptr);
    } else if (GTK_IS_POPOVER(parent)) {
        gtk_popover_set_child(GTK_POPOVER(parent), nullptr);
    } else if (GTK_IS_SCROLLED_WINDOW(parent)) {
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(parent), nullptr);
    } else if (GTK_IS_VIEWPORT(parent)) {
        gtk_viewport_set_child(GTK_VIEWPORT(parent), nullptr);
    } else {
        gtk_widget_unparent(child);
    }
}

GtkWidget* render_view(const std::shared_ptr<View>& view) {
    GtkWidget* widget = content_widget(view);
    if (widget_of(*view) == nullptr) {
        gtk_widget_set_name(
            widget, view->identifier().empty() ? view->class_name().c_str() : view->identifier().c_str());
        if (!view->identifier().empty()) {
            g_object_set_data_full(G_OBJECT(widget), kIdentifierKey, g_strdup(view->identifier().c_str()),
                                   g_free);
        }
    }
    bind(widget, view);

    show_frame(widget, *view);
    if (view->clips_to_circle() || view->clips_to_bounds()) {
        gtk_widget_set_overflow(widget, GTK_OVERFLOW_HIDDEN);
    }
    // A control's change of look is shown on its own widget: drawing it anew would take the widget that
    // holds the pointer (its hover, its press) away from under it.
    if (widget_of(*view) == nullptr && (dynamic_cast<const view::ButtonView*>(view.get()) != nullptr ||
                                        dynamic_cast<const view::TextView*>(view.get()) != nullptr ||
                                        dynamic_cast<const view::ImageView*>(view.get()) != nullptr)) {
        view->set_change_observer(widget_observer(widget, show_change));
    }

    const int width = view->min_size().width > 0 ? static_cast<int>(view->min_size().width) : -1;
    const int height = view->min_size().height > 0 ? static_cast<int>(view->min_size().height) : -1;
    if (width >= 0 || height >= 0) {
        gtk_widget_set_size_request(widget, width, height);
    }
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
    if (view->popover()) {
        GtkWidget* popover = gtk_popover_new();
        gtk_popover_set_autohide(GTK_POPOVER(popover), FALSE);
        gtk_popover_set_child(GTK_POPOVER(popover), render_view(view->popover()));
        gtk_widget_set_parent(popover, widget);
        g_signal_connect(widget, "destroy", G_CALLBACK(unparent_popover), popover);
        g_object_set_data(G_OBJECT(widget), kPopoverKey, popover);
        if (view->popover_shown() && gtk_widget_get_mapped(widget)) {
            gtk_popover_popup(GTK_POPOVER(popover));
        }
        g_signal_connect(widget, "map", G_CALLBACK(popup_when_mapped), popover);
    }

    // Anything else that is tapped (a text link, a row) is the content of a button without chrome: it takes
    // the keyboard focus and is pressed and clicked as the toolkit's buttons are.
    if (view->has_tap_handler() && !GTK_IS_BUTTON(widget)) {
        widget = tappable(widget);
    }

    if (view->fixed_width() || view->fixed_height()) {
        GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        g_object_set_data_full(G_OBJECT(frame), kFixedFrameKey,
                               new FixedFrame{view->fixed_width(), view->fixed_height()},
                               [](gpointer data) { delete static_cast<FixedFrame*>(data); });
        gtk_widget_set_layout_manager(
            frame, gtk_custom_layout_new(nullptr, fixed_frame_measure, fixed_frame_allocate));
        gtk_widget_set_hexpand(frame, gtk_widget_get_hexpand(widget));
        gtk_widget_set_vexpand(frame, gtk_widget_get_vexpand(widget));
        gtk_widget_set_halign(frame, gtk_widget_get_halign(widget));
        gtk_widget_set_valign(frame, gtk_widget_get_valign(widget));
        // The frame places the widget; the widget fills what it is given.
        gtk_widget_set_halign(widget, GTK_ALIGN_FILL);
        gtk_widget_set_valign(widget, GTK_ALIGN_FILL);
        gtk_box_append(GTK_BOX(frame), widget);
        widget = frame;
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

// --- Hosting ----------------------------------------------------------------------------------------

namespace {

// Each widget of a drawing that stands for a view, in pre-order.
void collect(GtkWidget* widget, std::vector<GtkWidget*>& widgets) {
    if (g_object_get_data(G_OBJECT(widget), kViewKey) != nullptr) {
        widgets.push_back(widget);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        collect(child, widgets);
    }
}

// The nearest widget up from `widget` (itself excluded) that stands for a view.
GtkWidget* view_parent(GtkWidget* widget, GtkWidget* stop) {
    for (GtkWidget* parent = gtk_widget_get_parent(widget); parent && parent != stop;
         parent = gtk_widget_get_parent(parent)) {
        if (g_object_get_data(G_OBJECT(parent), kViewKey) != nullptr) {
            return parent;
        }
    }
    return stop;
}

// The drawing of a hosted view: a box of its own, holding the view's subviews, that the view keeps (in its
// native handle), so that the view shows the same box wherever and whenever it is added again.
struct HostedDrawing {
    std::weak_ptr<View> view;
    // The view of the toolkit it is shown in, while it is: a reading of the toolkit's tree may be dropped
    // by whoever asked for it, and the hosted view must still find the container it is to leave.
    std::shared_ptr<View> container;
    GtkWidget* box = nullptr;
    guint idle = 0;
    guint report_idle = 0;
    GdkFrameClock* clock = nullptr;
    gulong after_paint = 0;
    gulong realize = 0;
    std::uint64_t generation = 0;

    ~HostedDrawing() {
        if (idle != 0) {
            g_source_remove(idle);
        }
        if (report_idle != 0) {
            g_source_remove(report_idle);
        }
        // A destroyed window has already dropped the handlers of its widgets.
        if (clock != nullptr) {
            if (g_signal_handler_is_connected(clock, after_paint)) {
                g_signal_handler_disconnect(clock, after_paint);
            }
            g_object_unref(clock);
        }
        if (realize != 0 && g_signal_handler_is_connected(box, realize)) {
            g_signal_handler_disconnect(box, realize);
        }
        remove_from_parent(box);
        g_object_unref(box);
    }

    // Frames are read after GTK has laid out and painted a frame, in an idle turn of its own: a report may
    // draw again, which must not happen inside the frame.
    void watch_frames() {
        if (clock != nullptr) {
            return;
        }
        GdkFrameClock* frame_clock = gtk_widget_get_frame_clock(box);
        if (frame_clock == nullptr) {
            return;
        }
        clock = GDK_FRAME_CLOCK(g_object_ref(frame_clock));
        after_paint = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                           auto* self = static_cast<HostedDrawing*>(data);
                                           if (self->report_idle == 0) {
                                               self->report_idle = g_idle_add(
                                                   +[](gpointer inner) -> gboolean {
                                                       auto* hosted = static_cast<HostedDrawing*>(inner);
                                                       hosted->report_idle = 0;
                                                       hosted->report_layout();
                                                       return G_SOURCE_REMOVE;
                                                   },
                                                   self);
                                           }
                                       }),
                                       this);
    }

    void draw() {
        ++generation;
        if (idle != 0) {
            g_source_remove(idle);
            idle = 0;
        }
        while (GtkWidget* child = gtk_widget_get_first_child(box)) {
            gtk_box_remove(GTK_BOX(box), child);
        }
        // The box stands for the hosted view; its subviews fill it, one under another.
        if (auto hosted = view.lock()) {
            for (const auto& subview : hosted->subviews()) {
                GtkWidget* widget = render_view(subview);
                gtk_widget_set_hexpand(widget, TRUE);
                gtk_widget_set_vexpand(widget, TRUE);
                gtk_box_append(GTK_BOX(box), widget);
            }
        }
    }

    void schedule_draw() {
        if (idle != 0) {
            return;
        }
        idle = g_idle_add(
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<HostedDrawing*>(data);
                self->idle = 0;
                self->draw();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    // Reports the frames GTK gave the drawing; a report that draws again ends the round.
    void report_layout() {
        std::vector<GtkWidget*> widgets;
        collect(box, widgets);
        const std::uint64_t drawn = generation;
        for (GtkWidget* widget : widgets) {
            if (generation != drawn) {
                return;
            }
            auto described = bound(widget);
            if (!described || !gtk_widget_get_mapped(widget)) {
                continue;
            }
            graphene_rect_t bounds;
            if (!gtk_widget_compute_bounds(widget, view_parent(widget, box), &bounds)) {
                continue;
            }
            described->did_layout({bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height});
        }
    }
};

HostedDrawing* drawing_of(const View& hosted) {
    if (widget_of(hosted) != nullptr) {
        return nullptr;
    }
    return static_cast<HostedDrawing*>(hosted.native_handle());
}

// The drawing of `hosted`, made and drawn the first time it is hosted.
HostedDrawing& hosted_drawing(View& hosted) {
    if (HostedDrawing* existing = drawing_of(hosted)) {
        return *existing;
    }
    auto drawing = std::make_shared<HostedDrawing>();
    std::shared_ptr<View> held = hosted.shared_from_this();
    drawing->view = held;
    drawing->box = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
    gtk_widget_set_name(drawing->box, hosted.class_name().c_str());
    if (!hosted.identifier().empty()) {
        g_object_set_data_full(G_OBJECT(drawing->box), kIdentifierKey, g_strdup(hosted.identifier().c_str()),
                               g_free);
    }
    HostedDrawing* raw = drawing.get();
    hosted.set_change_observer([raw](View&) { raw->schedule_draw(); });
    drawing->realize = g_signal_connect(drawing->box, "realize", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                            static_cast<HostedDrawing*>(data)->watch_frames();
                                        }),
                                        raw);
    hosted.set_native(drawing);
    raw->draw();
    return *raw;
}

// How the rules `container` holds for `hosted` place it along one axis: both edges fill, one edge or the
// centre aligns there, none fills.
GtkAlign alignment_along(const View& container, const View& hosted, bool horizontal) {
    using Attribute = view::LayoutConstraint::Attribute;
    bool start = false;
    bool end = false;
    bool centre = false;
    for (const view::LayoutConstraint& constraint : container.constraints()) {
        if (constraint.item != &hosted) {
            continue;
        }
        const Attribute attribute = constraint.attribute;
        if (horizontal) {
            start |= attribute == Attribute::leading || attribute == Attribute::left;
            end |= attribute == Attribute::trailing || attribute == Attribute::right;
            centre |= attribute == Attribute::centerX;
        } else {
            start |= attribute == Attribute::top;
            end |= attribute == Attribute::bottom;
            centre |= attribute == Attribute::centerY;
        }
    }
    if (start == end && !centre) {
        return GTK_ALIGN_FILL;
    }
    return centre ? GTK_ALIGN_CENTER : start ? GTK_ALIGN_START : GTK_ALIGN_END;
}

// The least width (height) the rules `container` holds for `hosted` allow it: a fixed or minimum size; -1
// for none.
int least_length(const View& container, const View& hosted, bool horizontal) {
    using Attribute = view::LayoutConstraint::Attribute;
    using Relation = view::LayoutConstraint::Relation;
    const Attribute wanted = horizontal ? Attribute::width : Attribute::height;
    double least = -1;
    for (const view::LayoutConstraint& constraint : container.constraints()) {
        if (constraint.item == &hosted && constraint.attribute == wanted && constraint.to_item == nullptr &&
            constraint.relation != Relation::less_than_or_equal) {
            least = std::max(least, constraint.constant);
        }
    }
    return least < 0 ? -1 : static_cast<int>(std::ceil(least));
}

void align_hosted(const View& container, const View& hosted, GtkWidget* box) {
    const GtkAlign horizontal = alignment_along(container, hosted, true);
    const GtkAlign vertical = alignment_along(container, hosted, false);
    gtk_widget_set_halign(box, horizontal);
    gtk_widget_set_valign(box, vertical);
    gtk_widget_set_hexpand(box, horizontal == GTK_ALIGN_FILL);
    gtk_widget_set_vexpand(box, TRUE);
    const int width = least_length(container, hosted, true);
    gtk_widget_set_size_request(box, width, least_length(container, hosted, false));
    // A pane keeps the least width its rules give it: the divider stops there.
    GtkWidget* parent = gtk_widget_get_parent(box);
    if (parent != nullptr && GTK_IS_PANED(parent) && gtk_paned_get_end_child(GTK_PANED(parent)) == box) {
        gtk_paned_set_shrink_end_child(GTK_PANED(parent), width < 0);
    }
}

}  // namespace

GtkWidget* hosting_widget(const View& hosted) {
    const HostedDrawing* drawing = drawing_of(hosted);
    return drawing ? drawing->box : nullptr;
}

// Views added to a view of the toolkit lie inside what it draws, placed as the rules it holds for them ask;
// boxes and panes place them as their kind does.
void WidgetView::did_add_subview(View& subview) {
    GtkWidget* child = widget_of(subview);
    if (child == nullptr) {
        HostedDrawing& drawing = hosted_drawing(subview);
        drawing.container = weak_from_this().lock();
        child = drawing.box;
        align_hosted(*this, subview, child);
    }
    // Reading a tree adds each widget's children, which are in place already.
    if (gtk_widget_get_parent(child) == widget_) {
        return;
    }
    remove_from_parent(child);
    if (GTK_IS_OVERLAY(widget_)) {
        gtk_overlay_add_overlay(GTK_OVERLAY(widget_), child);
    } else if (GTK_IS_BOX(widget_)) {
        // A box shows its children in the order of the subviews: after the nearest earlier subview shown in
        // it, first when there is none, last when the view was appended.
        const auto& subviews = this->subviews();
        const auto at = std::find_if(subviews.begin(), subviews.end(), [&subview](const auto& candidate) {
            return candidate.get() == &subview;
        });
        if (at == subviews.end() || at + 1 == subviews.end()) {
            gtk_box_append(GTK_BOX(widget_), child);
        } else {
            GtkWidget* previous = nullptr;
            for (auto before = at; before != subviews.begin() && previous == nullptr;) {
                --before;
                GtkWidget* shown = widget_of(**before);
                if (shown == nullptr) {
                    shown = hosting_widget(**before);
                }
                if (shown != nullptr && gtk_widget_get_parent(shown) == widget_) {
                    previous = shown;
                }
            }
            gtk_box_insert_child_after(GTK_BOX(widget_), child, previous);
        }
    } else if (GTK_IS_PANED(widget_)) {
        gtk_paned_set_end_child(GTK_PANED(widget_), child);
    } else if (gtk_widget_get_layout_manager(widget_) != nullptr) {
        gtk_widget_set_parent(child, widget_);
    }
    if (HostedDrawing* drawing = drawing_of(subview)) {
        align_hosted(*this, subview, child);
        drawing->watch_frames();
    }
}

void WidgetView::will_remove_subview(View& subview) {
    GtkWidget* child = widget_of(subview);
    HostedDrawing* drawing = drawing_of(subview);
    if (child == nullptr) {
        child = hosting_widget(subview);
    }
    if (child != nullptr && gtk_widget_get_parent(child) == widget_) {
        remove_from_parent(child);
    }
    if (drawing != nullptr && drawing->container.get() == this) {
        drawing->container.reset();
    }
}

void WidgetView::did_add_constraints() {
    for (const auto& subview : subviews()) {
        if (GtkWidget* box = hosting_widget(*subview)) {
            align_hosted(*this, *subview, box);
        }
    }
}

// --- HostingWidget -------------------------------------------------------------------------------

namespace {

struct PendingRebuild {
    std::weak_ptr<HostingWidget*> target;
    guint source = 0;
};

// The rebuilds waiting for an idle turn (main thread only), so that the owner of this code can drop them
// before the code goes (cancel_pending_rebuilds).
std::set<PendingRebuild*>& pending_rebuilds() {
    static std::set<PendingRebuild*> pending;
    return pending;
}

gboolean rebuild_when_idle(gpointer data) {
    std::unique_ptr<PendingRebuild> pending(static_cast<PendingRebuild*>(data));
    pending_rebuilds().erase(pending.get());
    if (auto target = pending->target.lock(); target && *target) {
        (*target)->invalidate();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void cancel_pending_rebuilds() {
    for (PendingRebuild* pending : std::exchange(pending_rebuilds(), {})) {
        g_source_remove(pending->source);
        delete pending;
    }
}

HostingWidget::HostingWidget(std::function<std::shared_ptr<view::View>()> body)
    : body_(std::move(body)),
      box_(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)))),
      container_(view_of_widget(box_, "NSHostingView")),
      holder_(view::make_view("NSHostingView", {}, {std::string(view::kViewClass)})),
      self_(std::make_shared<HostingWidget*>(this)) {
    gtk_widget_set_hexpand(box_, TRUE);
    gtk_widget_set_vexpand(box_, TRUE);
    using Attribute = view::LayoutConstraint::Attribute;
    using Relation = view::LayoutConstraint::Relation;
    std::vector<view::LayoutConstraint> edges;
    for (Attribute edge : {Attribute::top, Attribute::bottom, Attribute::leading, Attribute::trailing}) {
        edges.push_back({holder_.get(), edge, Relation::equal, container_.get(), edge, 0});
    }
    hosting_.attach(holder_, container_, edges);
    invalidate();
}

HostingWidget::~HostingWidget() {
    *self_ = nullptr;
    // The tree may outlive this widget in its owner's hands: it must not keep pointing at the holder.
    if (root_) {
        root_->set_change_observer(nullptr);
        root_->remove_from_superview();
    }
    hosting_.detach(holder_);
    holder_.reset();
    container_.reset();
    g_object_unref(box_);
}

void HostingWidget::invalidate() {
    if (root_) {
        root_->set_change_observer(nullptr);
        root_->remove_from_superview();
    }
    root_ = body_();
    if (root_) {
        root_->remove_from_superview();
        // A change heard from inside an event of the old tree builds the tree again once that event is over;
        // the root's observer is nearer than the hosting's own, which would only draw the same tree again.
        root_->set_change_observer([weak = std::weak_ptr<HostingWidget*>(self_)](view::View&) {
            auto* pending = new PendingRebuild{weak};
            pending->source = g_idle_add(rebuild_when_idle, pending);
            pending_rebuilds().insert(pending);
        });
        holder_->add_subview(root_);
    }
    // Drawn now: the caller reads the new widgets at once.
    if (HostedDrawing* drawing = drawing_of(*holder_)) {
        drawing->draw();
    }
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

void set_animation_clock(std::function<double()> seconds) {
    animation_clock() = std::move(seconds);
}

std::optional<PathPresentation> presented_path(GtkWidget* widget) {
    if (path_animator(widget) == nullptr && gtk_widget_get_first_child(widget) != nullptr) {
        widget = gtk_widget_get_first_child(widget);
    }
    if (const PathAnimator* animator = path_animator(widget)) {
        return animator->shown;
    }
    return std::nullopt;
}

void set_font_faces(std::map<std::string, FontFace> faces) {
    font_faces() = std::move(faces);
}

bool register_font_folder(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return false;
    }
    FcConfig* config = FcConfigGetCurrent();
    return FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(folder.c_str())) == FcTrue;
}

void set_named_colors(std::map<std::string, view::Color> colors) {
    named_colors() = std::move(colors);
}

std::shared_ptr<view::View> GtkHostingViews::make(std::string identifier,
                                                  std::function<std::shared_ptr<view::View>()> body) {
    auto hosting = std::make_unique<HostingWidget>(std::move(body));
    // The hosted content takes the height it asks for, not what its container offers.
    gtk_widget_set_vexpand(hosting->widget(), FALSE);
    GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(outer, identifier.c_str());
    g_object_set_data_full(G_OBJECT(outer), kIdentifierKey, g_strdup(identifier.c_str()), g_free);
    gtk_widget_set_hexpand(outer, TRUE);
    gtk_widget_set_vexpand(outer, FALSE);
    gtk_box_append(GTK_BOX(outer), hosting->widget());
    // The widget owns what it shows: it goes when the widget is finalized.
    g_object_set_data_full(
        G_OBJECT(outer), "tavit-hosting-widget", hosting.release(),
        +[](gpointer data) { delete static_cast<HostingWidget*>(data); });
    auto view = view_of_widget(outer, "NSHostingView");
    view->set_identifier(std::move(identifier));
    return view;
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
