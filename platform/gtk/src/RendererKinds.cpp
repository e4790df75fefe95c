// The widget of each kind of view, and the updaters that show a changed text or button on it.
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
    css.append(line_spacing(label, text));
    apply_css(label, css);
}

namespace {

struct AttrListUnref {
    void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};

}  // namespace

// The extra space between the lines of a text, as the text system adds it: each line is as high as the
// text's tallest line in its font plus the spacing, which the text system puts half above the line and half
// below it. The label's margins take back the half above its first line and the half below its last, so
// that the space lies between lines only, and a text of one line is as high as without it. Returns the
// margins' CSS.
std::string line_spacing(GtkWidget* label, const view::TextView& text) {
    if (text.line_spacing() <= 0 || text.text().empty()) {
        gtk_label_set_attributes(GTK_LABEL(label), nullptr);
        return {};
    }
    PangoContext* context = gtk_widget_get_pango_context(label);
    const auto layout = GObjectRef<PangoLayout>::adopt(pango_layout_new(context));
    const FontDescriptionPtr description = font_description(text.font(), context);
    pango_layout_set_font_description(layout.get(), description.get());
    pango_layout_set_text(layout.get(), text.text().c_str(), -1);
    int tallest = 0;
    for (GSList* line = pango_layout_get_lines_readonly(layout.get()); line != nullptr; line = line->next) {
        PangoRectangle logical{};
        pango_layout_line_get_extents(static_cast<PangoLayoutLine*>(line->data), nullptr, &logical);
        tallest = std::max(tallest, logical.height);
    }
    const int spacing = static_cast<int>(std::lround(text.line_spacing() * PANGO_SCALE));
    const std::unique_ptr<PangoAttrList, AttrListUnref> attributes(pango_attr_list_new());
    pango_attr_list_insert(attributes.get(), pango_attr_line_height_new_absolute(tallest + spacing));
    gtk_label_set_attributes(GTK_LABEL(label), attributes.get());
    // In whole pixels: the smaller half above.
    const double above = std::floor(text.line_spacing() / 2);
    return "margin-top: " + px(-above) + "; margin-bottom: " + px(-(text.line_spacing() - above)) + ";";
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
GObjectRef<GdkTexture> read_texture(const view::ImageView& image) {
    if (image.source() != view::ImageView::Source::data) {
        return GObjectRef<GdkTexture>::adopt(gdk_texture_new_from_filename(image.name().c_str(), nullptr));
    }
    if (!image.data() || image.data()->empty()) {
        return {};
    }
    const BytesPtr bytes(g_bytes_new(image.data()->data(), image.data()->size()));
    return GObjectRef<GdkTexture>::adopt(gdk_texture_new_from_bytes(bytes.get(), nullptr));
}

GtkWidget* render_image(const view::ImageView& image) {
    GtkWidget* widget = nullptr;
    std::string css;
    // A picture in a fixed square frame draws at that size (as an icon does), asking for no more room; in a
    // frame of another shape it is scaled to the frame (an icon's square would be as high as the frame is
    // wide).
    const int fixed =
        image.fixed_width() == image.fixed_height() || image.source() == view::ImageView::Source::systemSymbol
            ? static_cast<int>(std::max(image.fixed_width().value_or(0), image.fixed_height().value_or(0)))
            : 0;
    if (image.source() == view::ImageView::Source::systemSymbol) {
        widget = render_symbol(image.name(), fixed);
        if (image.symbol_font()) {
            css.append("-gtk-icon-size: ").append(px(image.symbol_font()->size)).append(";");
        }
    } else if (const auto texture = read_texture(image)) {
        if (fixed > 0) {
            widget = gtk_image_new_from_paintable(GDK_PAINTABLE(texture.get()));
            gtk_image_set_pixel_size(GTK_IMAGE(widget), fixed);
        } else {
            widget = gtk_picture_new_for_paintable(GDK_PAINTABLE(texture.get()));
            gtk_picture_set_content_fit(GTK_PICTURE(widget),
                                        image.content_mode() == view::ImageView::ContentMode::fit
                                            ? GTK_CONTENT_FIT_CONTAIN
                                            : GTK_CONTENT_FIT_FILL);
        }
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
        attach(child, kPlacementKey, std::make_unique<view::OverlayView::Placement>(placement));
        gtk_widget_set_can_target(child, placement.takes_pointer);
        gtk_overlay_add_overlay(GTK_OVERLAY(widget), child);
    }
    SignalConnection::connect_for_instance_life(widget, "get-child-position", G_CALLBACK(place_overlay),
                                                nullptr);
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
            // A button of a fixed height keeps it: a label too long for its width is cut short with an
            // ellipsis on its one line, not wrapped onto lines the height has no room for.
            const bool fixed = button.fixed_height().has_value();
            gtk_label_set_wrap(GTK_LABEL(label), fixed ? FALSE : TRUE);
            gtk_label_set_ellipsize(GTK_LABEL(label), fixed ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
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
    SignalConnection::connect_for_instance_life(widget, "clicked", G_CALLBACK(on_clicked), nullptr);
    return widget;
}

// A scroll view: its content at the scroll view's width, from the top, scrolled vertically only. Its
// scroll bar lies over the content, at its trailing edge, while the pointer moves over it or it scrolls
// (hidden indicators: none at all), so that a content that scrolls is as wide as one that does not. It asks
// for its content's height and can do with less; a content that fills the height takes at least the scroll
// view's. A text as the whole content is drawn by lines as they come into sight.
GtkWidget* render_scroll(const view::ScrollView& scroll) {
    GtkWidget* widget = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widget), GTK_POLICY_NEVER,
                                   scroll.shows_indicators() ? GTK_POLICY_AUTOMATIC : GTK_POLICY_EXTERNAL);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(widget), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(widget), TRUE);
    GtkWidget* content = render_scrolled_content(scroll.content());
    if (!scroll.content()->fills_height()) {
        gtk_widget_set_valign(content, GTK_ALIGN_START);
    }
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(widget), content);
    // Ctrl+Home and Ctrl+End go to the start and the end, as in a desktop text view (the toolkit binds them
    // to the horizontal ends, which a view that scrolls only vertically does not have). Ahead of the
    // toolkit's own keys.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    const std::pair<guint, GtkScrollType> ends[] = {{GDK_KEY_Home, GTK_SCROLL_START},
                                                    {GDK_KEY_KP_Home, GTK_SCROLL_START},
                                                    {GDK_KEY_End, GTK_SCROLL_END},
                                                    {GDK_KEY_KP_End, GTK_SCROLL_END}};
    for (const auto& [key, scroll] : ends) {
        GtkShortcut* shortcut = gtk_shortcut_new(gtk_keyval_trigger_new(key, GDK_CONTROL_MASK),
                                                 gtk_signal_action_new("scroll-child"));
        gtk_shortcut_set_arguments(shortcut, g_variant_new("(ib)", static_cast<int>(scroll), FALSE));
        gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys), shortcut);
    }
    gtk_widget_add_controller(widget, keys);
    return widget;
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

}  // namespace tavit::platform::gtk::renderer
